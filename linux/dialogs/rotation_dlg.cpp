#include "rotation_dlg.h"

#include <QMutexLocker>
#include <QThread>

#include "tessaron/protocol/codec.h"
#include "ui_rotation_dlg.h"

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
  updateCurrentRotationLab();
}

Rotation_dlg::~Rotation_dlg() { delete ui; }

void Rotation_dlg::SendRotationData() {
  UCHAR buf[64];
  tessaron::proto::toBytes(tessaron::proto::encodeRotationSet(tosetRotation), buf);
  emit Write03(buf);
  getCurrentRotation();
  updateCurrentRotationLab();
}

void Rotation_dlg::getCurrentRotation() {
  UCHAR buf[64];
  tessaron::proto::toBytes(tessaron::proto::encodeRotationQuery(), buf);
  emit Write03(buf);
  waitForAnswer();
}

void Rotation_dlg::waitForAnswer() { QThread::msleep(1000); }

void Rotation_dlg::updateCurrentRotationLab() {
  static const char* const kText[] = {"0", "90", "180", "270"};
  ui->Rotationlab->setText(currentRotation <= 3 ? QString::fromLatin1(kText[currentRotation])
                                                : QStringLiteral("-1"));
}

void Rotation_dlg::DoRecv03(UCHAR* RecvBuf) {
  QMutexLocker lock(&mutex);
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, RecvBuf03, 64);
  if (const auto reply = tessaron::proto::decodeRotation(tessaron::proto::fromBytes(RecvBuf03))) {
    if (reply->isDefault)
      defaultRotation = reply->code;
    else
      currentRotation = reply->code;
  }
  updateCurrentRotationLab();
}

void Rotation_dlg::on_rotation0btn_clicked() {
  tosetRotation = 0;
  SendRotationData();
}

void Rotation_dlg::on_rotation90btn_clicked() {
  tosetRotation = 1;
  SendRotationData();
}

void Rotation_dlg::on_rotation180btn_clicked() {
  tosetRotation = 2;
  SendRotationData();
}

void Rotation_dlg::on_rotation270btn_clicked() {
  tosetRotation = 3;
  SendRotationData();
}

void Rotation_dlg::on_okbtn_clicked() { close(); }

void Rotation_dlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  getCurrentRotation();
  updateCurrentRotationLab();
}
