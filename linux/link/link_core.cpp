#include "link_core.h"

#include <QMutexLocker>
#include <QTimer>

#include "hid_ver.h"
#include "link_log.h"
#include "linux_hid_adapter.h"
#include "readhotplug.h"
#include "readreportthread.h"
#include "thread_edges.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"
#include "uevent_source.h"
#include "wire_report.h"
#include "writereportthread.h"

namespace {

constexpr UCHAR kReportId03 = tessaron::proto::kReportId;  // 252
const char* const kCollection = "col03";

}  // namespace

LinkCore::LinkCore(tessaron::link::HiddevKernel& kernel, std::unique_ptr<tessaron::link::UeventSource> uevents,
                   QObject* parent)
    : QObject(parent), adapter_(std::make_unique<HID_AdpterPacket::OP_HID_Adapter>(kernel)) {
  HID_Util03 = adapter_.get();
  readThread03 = new ReadReportThread(RecvBuf03);
  writeThread03 = new writereportthread(SendBuf03);
  hotplugThread = new ReadHotplugThread(std::move(uevents));
  timer = new QTimer(this);
  // The core wires its own parts, once: its listeners hear the link, never
  // the parts. Its own Recv03 reaches DoRecv03 before any listener's slot.
  connect(readThread03, &ReadReportThread::ReadOver, this, &LinkCore::OnRecv03);
  connect(readThread03, &ReadReportThread::DeviceLost, this, &LinkCore::OnDeviceLost);
  connect(this, &LinkCore::Recv03, this, &LinkCore::DoRecv03);
  connect(hotplugThread, &ReadHotplugThread::DeviceAdd, this, &LinkCore::OnDeviceAdded);
  connect(hotplugThread, &ReadHotplugThread::DeviceRemove, this, &LinkCore::OnDeviceRemoved);
  connect(hotplugThread, &ReadHotplugThread::DeviceAdd, this, &LinkCore::deviceAdded);
  connect(hotplugThread, &ReadHotplugThread::DeviceRemove, this, &LinkCore::deviceRemoved);
  connect(timer, &QTimer::timeout, this, &LinkCore::ontimer);
  // A signal made here rather than an invokeMethod() from the sender: the
  // call's record is then Qt's own, which a -fsanitize=thread build can follow.
  connect(this, &LinkCore::sendsDone, this, &LinkCore::onSendsDone, Qt::QueuedConnection);
  sender_ = std::thread([this] { sendLoop(); });
}

LinkCore::~LinkCore() {
  shutdown();
  delete hotplugThread;
  delete readThread03;
  delete writeThread03;
}

void LinkCore::start() {
  // A build for another vendor's frames is chosen at configure time
  // (TESSARON_VENDOR_ID): say which one this build looks for.
  qCInfo(lcLink, "Looking for touch frames of USB vendor %04x on hiddev0..hiddev15",
         unsigned(tessaron::proto::kFamilyVendorId));
  timer->start(kLinkPollMs);
  hotplugThread->start();
  CheckUSBDevCon();
}

void LinkCore::shutdown() {
  timer->stop();
  hotplugThread->stop();
  readThread03->stop();
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    pending_.clear();
    quit_ = true;
  }
  sendCv_.notify_all();
  // The writer ends by itself, within its 50 ms and one send.
  if (sender_.joinable()) sender_.join();
  writeThread03->wait();
  tessaron::link::edges::ended(writeThread03);
  closing_ = false;
  HID_Util03->CloseDevice();
  connect_sta = kUnlinked;
}

QString LinkCore::modelName() const {
  return linked() ? QString::fromStdString(adapter_->ProductName()).trimmed() : QString();
}

QString LinkCore::nodePath() const {
  return linked() ? QString::fromStdString(adapter_->NodePath()) : QString();
}

bool LinkCore::deviceEventsAvailable() const { return hotplugThread->listening(); }

bool LinkCore::readerRunning() const { return readThread03->isRunning(); }

bool LinkCore::writerRunning() const { return writeThread03->isRunning(); }

void LinkCore::setNoLink(NoLink why) {
  if (noLink_ == why) return;
  noLink_ = why;
  emit stateChanged();
}

// ---- linking and unlinking -------------------------------------------------------

bool LinkCore::CheckUSBDevCon() {
  if (connect_sta == kLinked) return false;
  // The last link's node is still open for the writer: not yet.
  if (closing_) return false;
  if (!HID_Util03->DoFindDev(QString::fromLatin1(kCollection), true)) {
    setNoLink(adapter_->DeniedNodes() > 0 ? NoLink::NodeDenied : NoLink::NoFrame);
    return false;
  }
  if (!HID_Util03->IsDevOpened()) {
    setNoLink(NoLink::NodeDenied);
    return false;
  }
  noLink_ = NoLink::None;
  emit linking();
  readThread03->setHIDAdapter(HID_Util03, kReportId03);
  readThread03->start();
  writeThread03->setHIDAdapter(HID_Util03, kReportId03);
  connect_sta = kLinked;
  // Its listeners send at once (the stored touch settings), before the identity query.
  emit USBConnect();
  GetHIDver();
  emit stateChanged();
  return true;
}

void LinkCore::CheckUSBDevRem(bool force) {
  if (connect_sta != kLinked) return;
  // Presence only: the open node stays open.
  if (HID_Util03->DoFindDev(QString::fromLatin1(kCollection), false) && !force) return;
  // Still linked here: what the listeners send on the way out (the
  // calibration screen's reset) is still taken.
  emit unlinking();
  readThread03->stop();
  connect_sta = kUnlinked;
  // The frame that went is no longer described anywhere.
  hidver = HID_VER{};
  // Commands taken before the unlink still go out, in order (a send to a
  // frame that is gone fails and is reported); the node closes after them.
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    closing_ = sending_ || !pending_.empty();
  }
  if (!closing_) closeNode();
  emit stateChanged();
}

void LinkCore::closeNode() {
  HID_Util03->CloseDevice();
  closing_ = false;
}

void LinkCore::ontimer() {
  if (connect_sta == kLinked) {
    // The reader's notice may still be queued, or was lost: the link is
    // checked here too, so a dead node never stays linked.
    if (readThread03->deviceLost() || !readThread03->isRunning()) CheckUSBDevRem(true);
    return;
  }
  CheckUSBDevCon();
}

void LinkCore::OnDeviceAdded() { CheckUSBDevCon(); }

void LinkCore::OnDeviceRemoved() { CheckUSBDevRem(true); }

void LinkCore::OnDeviceLost() {
  // A notice from a reader of an earlier link finds the flag cleared.
  if (connect_sta == kLinked && readThread03->deviceLost()) CheckUSBDevRem(true);
}

// ---- reports in, commands out -------------------------------------------------------

void LinkCore::OnRecv03(QChar hidStatus) {
  // Each notice stands for one finished report: take it even if it is not passed on.
  if (!readThread03->deliver()) return;
  if (hidStatus.unicode() == 1 && RecvBuf03[0] == tessaron::proto::kReportId) emit Recv03(RecvBuf03);
}

void LinkCore::OnWrite03(UCHAR* writeBuf) {
  std::array<UCHAR, 64> command;
  {
    QMutexLocker lock(&mutexWrite03);
    if (connect_sta != kLinked) return;  // no frame: the command is dropped
    VLMUTIL::Buf_util::CopyBuf(writeBuf, command.data(), 64);
    std::lock_guard<std::mutex> queue(sendMutex_);
    pending_.push_back(command);
  }
  sendCv_.notify_all();
  emit commandTaken(command.data());
}

std::size_t LinkCore::queuedCommands() const {
  std::lock_guard<std::mutex> lock(sendMutex_);
  return pending_.size();
}

// The writer sends what is in SendBuf03 when it starts: the buffer is
// refilled only after its last run has ended.
void LinkCore::sendLoop() {
  std::unique_lock<std::mutex> lock(sendMutex_);
  for (;;) {
    sendCv_.wait(lock, [&] { return quit_ || !pending_.empty(); });
    if (quit_) return;
    const std::array<UCHAR, 64> command = pending_.front();
    pending_.pop_front();
    sending_ = true;
    lock.unlock();
    VLMUTIL::Buf_util::CopyBuf(const_cast<UCHAR*>(command.data()), SendBuf03, 64);
    writeThread03->start();
    writeThread03->wait();
    tessaron::link::edges::ended(writeThread03);
    lock.lock();
    sending_ = false;
    if (pending_.empty()) emit sendsDone(QPrivateSignal());
  }
}

void LinkCore::onSendsDone() {
  if (!closing_) return;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (sending_ || !pending_.empty()) return;  // more came before the unlink: their end closes it
  }
  closeNode();
}

// ---- identity -----------------------------------------------------------------------

void LinkCore::DoRecv03(UCHAR* RecvBuf) {
  if (connect_sta != kLinked) return;
  UCHAR report[64];
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, report, 64);
  const auto identity = tessaron::proto::decodeIdentity(tessaron::proto::fromBytes(report));
  if (!identity) return;
  hidver.SVNNUM = identity->svn;
  hidver.CHECKSUM = identity->checksum;
  hidver.P_FID = identity->fid;
  hidver.P_DATE = identity->date;
  hidver.P_NUM = identity->num;
  emit stateChanged();  // the reply names the model
}

void LinkCore::GetHIDver() {
  HID_Util03->GetVersion();
  if (hidver.VersionNumber > tessaron::proto::release::kIdentityAbove) {
    OnWrite03(WireReport(tessaron::proto::encodeIdentityQuery()).data());
  } else {
    // Older frames are not asked: they have no identity record.
    hidver.SVNNUM = 0;
    hidver.CHECKSUM = 0;
    hidver.P_FID = 0;
    hidver.P_DATE = 0;
    hidver.P_NUM = 0;
  }
}
