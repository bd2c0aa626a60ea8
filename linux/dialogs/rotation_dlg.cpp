/*
 * A dialog that asks the frame for its rotation and sets it through Write03, showing the replies
 * that arrive at DoRecv03. Each set is followed by a query and a one-second single-shot pause.
 * Presses during the pause, OK included, are queued and run one per pause end, so commands go out
 * at least a second apart. The label shows the current rotation, or -1 until the frame answers.
 * Hiding stops the pause and drops the queue.
 */
#include "rotation_dlg.h"

#include <QMutexLocker>
#include <QTimer>

#include "save_failure.h"
#include "tessaron/protocol/codec.h"
#include "ui_rotation_dlg.h"
#include "wire_report.h"

namespace {

// Any code outside 0..3 means the frame has not answered yet.
constexpr UCHAR kNoAnswer = 0xFF;

}  // namespace

Rotation_dlg::Rotation_dlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::Rotation_dlg),
      defaultRotation(kNoAnswer),
      currentRotation(kNoAnswer),
      tosetRotation(0) {
  ui->setupUi(this);
  setWindowFlags(Qt::Drawer);
  VLMUTIL::Buf_util::CleanBuf(RecvBuf03, 64);
  // currentRotation starts as kNoAnswer, so the label reads -1 until a reply arrives.
  updateCurrentRotationLab();
  answerWait_ = new QTimer(this);
  answerWait_->setSingleShot(true);
  // A coarse timer may fire up to 5 % early: the second is a lower bound.
  answerWait_->setTimerType(Qt::PreciseTimer);
  answerWait_->setInterval(kAnswerWaitMs);
  connect(answerWait_, &QTimer::timeout, this, &Rotation_dlg::answerWaitOver);
}

Rotation_dlg::~Rotation_dlg() { delete ui; }

void Rotation_dlg::SendRotationData() {
  // The label is refreshed before the query can be answered, so it still shows the old value until
  // DoRecv03 runs.
  emit Write03(WireReport(tessaron::proto::encodeRotationSet(tosetRotation)).data());
  getCurrentRotation();
  updateCurrentRotationLab();
}

void Rotation_dlg::getCurrentRotation() {
  emit Write03(WireReport(tessaron::proto::encodeRotationQuery()).data());
  waitForAnswer();
}

void Rotation_dlg::waitForAnswer() {
  waiting_ = true;
  answerWait_->start();
}

void Rotation_dlg::answerWaitOver() {
  waiting_ = false;
  updateCurrentRotationLab();
  if (queued_.empty()) return;
  // Each pause end runs one queued press, and that press starts a new pause. Three presses made
  // during one pause therefore run at 1, 2 and 3 seconds.
  const int next = queued_.front();
  queued_.pop_front();
  run(next);
}

void Rotation_dlg::runOrQueue(int action) {
  if (waiting_)
    queued_.push_back(action);
  else
    run(action);
}

void Rotation_dlg::run(int action) {
  if (action == kClose) {
    close();
    return;
  }
  tosetRotation = UCHAR(action);
  SendRotationData();
}

void Rotation_dlg::updateCurrentRotationLab() {
  static const char* const kText[] = {"0", "90", "180", "270"};
  // Only codes 0..3 index the table; kNoAnswer and any other code show -1.
  ui->Rotationlab->setText(currentRotation <= 3 ? QString::fromLatin1(kText[currentRotation])
                                                : QStringLiteral("-1"));
}

void Rotation_dlg::DoRecv03(UCHAR* RecvBuf) {
  QMutexLocker lock(&mutex);
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, RecvBuf03, 64);
  // A reply that does not decode as a rotation leaves both values unchanged, but the label is
  // still refreshed.
  if (const auto reply = tessaron::proto::decodeRotation(tessaron::proto::fromBytes(RecvBuf03))) {
    if (reply->isDefault)
      defaultRotation = reply->code;
    else
      currentRotation = reply->code;
  }
  updateCurrentRotationLab();
}

void Rotation_dlg::on_rotation0btn_clicked() { runOrQueue(0); }

void Rotation_dlg::on_rotation90btn_clicked() { runOrQueue(1); }

void Rotation_dlg::on_rotation180btn_clicked() { runOrQueue(2); }

void Rotation_dlg::on_rotation270btn_clicked() { runOrQueue(3); }

void Rotation_dlg::on_okbtn_clicked() { runOrQueue(kClose); }

void Rotation_dlg::on_followchk_clicked(bool checked) {
  // A screen chosen by name on the command line stays chosen while on.
  FOLLOW_DATA choice = followStore_.read_follow();
  choice.follow_en = checked ? 1 : 0;
  // FollowChanged is emitted even when the write fails, so the receiver gets the choice either
  // way.
  if (!followStore_.write_follow(choice)) tellSaveFailed(this, XML_CLASS::fileName(), followStore_.lastError());
  emit FollowChanged(choice);
}

void Rotation_dlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The checkbox is reloaded from the file each time the dialog opens, and a fresh query is sent.
  ui->followchk->setChecked(followStore_.read_follow().follow_en != 0);
  getCurrentRotation();
  updateCurrentRotationLab();
}

void Rotation_dlg::hideEvent(QHideEvent* event) {
  // Closed by its title bar or its owner: what was still to come is dropped.
  answerWait_->stop();
  waiting_ = false;
  queued_.clear();
  QDialog::hideEvent(event);
}
