#include "linux_hid_adapter.h"

#include "link_log.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/hiddev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tessaron/protocol/report.h"
#include "tessaron/protocol/vendor.h"

HID_VER hidver = {0, 0, 0, 0, 0, 0, 0, 0};

namespace HID_AdpterPacket {
namespace {

constexpr int kReportSize = int(tessaron::proto::kReportSize);
constexpr std::uint32_t kVendorUsage = 0xFF000001;  // vendor page 0xFF00, usage 1

}  // namespace

OP_HID_Adaptee::OP_HID_Adaptee(tessaron::link::HiddevKernel& kernel) : kernel_(kernel) {
  wakefd_ = kernel_.eventfd();
}

OP_HID_Adaptee::~OP_HID_Adaptee() {
  OP_CloseDevice();
  if (wakefd_ >= 0) kernel_.close(wakefd_);
}

bool OP_HID_Adaptee::OP_DeviceNotification(void* pWnd) { return pWnd != nullptr; }

bool OP_HID_Adaptee::OpenDevice(int n_Dev) {
  if (n_Dev < 0 || n_Dev >= kNodes) return false;
  if (fd >= 0) OP_CloseDevice();  // never leak a descriptor on a second open
  fd = kernel_.open(hiddev_name[n_Dev], O_RDWR);
  if (fd >= 0) {
    DevOpenedFlag = true;
    return true;
  }
  OP_CloseDevice();
  return false;
}

void OP_HID_Adaptee::OP_CloseDevice() {
  DevOpenedFlag = false;
  if (fd >= 0) kernel_.close(fd);
  // Forget the number: closing it twice could close another file that got it.
  fd = -1;
  ForgetEvents();
}

bool OP_HID_Adaptee::OP_DoFindDev(QString col, bool IsOpen) {
  if (IsOpen && DevOpenedFlag) OP_CloseDevice();

  const char* dir_str = kernel_.isDirectory("/dev/usb/hid") ? "/dev/usb/hid/" : "/dev/usb/";
  const QByteArray colText = col.toLocal8Bit();
  bool found = false;
  char path[kPathSize];
  deniedNodes_ = 0;
  for (int n = 0; n < kNodes && !found; ++n) {
    std::snprintf(path, sizeof path, "%shiddev%d", dir_str, n);
    const int probe = kernel_.open(path, O_RDWR);
    if (probe < 0) {
      // Nodes are root's by default: only a refused node of the family's
      // vendor (told by sysfs, which needs no open) may be our frame.
      if ((errno == EACCES || errno == EPERM) && kernel_.usbVendor(path) == tessaron::proto::kFamilyVendorId)
        ++deniedNodes_;
      continue;
    }
    struct hiddev_devinfo info {};
    if (kernel_.ioctl(probe, HIDIOCGDEVINFO, &info) == 0 &&
        std::uint16_t(info.vendor) == tessaron::proto::kFamilyVendorId) {
      qCDebug(lcLink, "dir_str: %s\thiddev: %s\tcol: %s", dir_str, path, colText.constData());
      std::snprintf(hiddev_name[0], kPathSize, "%s", path);
      found = true;
    }
    kernel_.close(probe);
  }
  if (found && IsOpen) OpenDevice(0);
  return found;
}

bool OP_HID_Adaptee::OP_SendReport(unsigned char ReportID, unsigned char* ReportBuf) {
  struct hiddev_usage_ref uref {};
  uref.report_type = HID_REPORT_TYPE_OUTPUT;
  uref.report_id = ReportID;
  uref.field_index = 0;
  uref.usage_index = 0;
  if (kernel_.ioctl(fd, HIDIOCGUCODE, &uref) < 0) {
    logSysError(lcLink(), "SendCommandFS: ioctl to get usage code for out report", errno);
    return false;
  }
  for (int i = 1; i < kReportSize; ++i) {
    uref.usage_index = unsigned(i - 1);
    // The frame's fields are 8-bit: each byte goes as a signed value.
    uref.value = static_cast<std::int8_t>(ReportBuf[i]);
    if (kernel_.ioctl(fd, HIDIOCSUSAGE, &uref) < 0) {
      logSysError(lcLink(), "SendCommandFS:ioctl to set usage value for out report", errno);
      return false;
    }
  }
  struct hiddev_report_info rinfo {};
  rinfo.report_type = HID_REPORT_TYPE_OUTPUT;
  rinfo.report_id = ReportID;
  if (kernel_.ioctl(fd, HIDIOCGREPORTINFO, &rinfo) < 0) {
    logSysError(lcLink(), "SendCommandFS: ioctl to get out report info", errno);
    return false;
  }
  if (kernel_.ioctl(fd, HIDIOCSREPORT, &rinfo) < 0) {
    logSysError(lcLink(), "SendCommandFS: ioctl to send output report", errno);
    return false;
  }
  ::usleep(1000);
  return true;
}

int OP_HID_Adaptee::OP_ReadReport(unsigned char ReportID, unsigned char* ReportBuf) {
  struct hiddev_report_info rinfo {};
  rinfo.report_type = HID_REPORT_TYPE_INPUT;
  rinfo.report_id = ReportID;
  kernel_.ioctl(fd, HIDIOCGREPORT, &rinfo);

  struct hiddev_usage_ref uref {};
  uref.report_type = HID_REPORT_TYPE_INPUT;
  uref.report_id = ReportID;
  uref.field_index = 0;
  uref.usage_index = 0;
  uref.usage_code = kVendorUsage;
  uref.value = 0;
  const int ret = kernel_.ioctl(fd, HIDIOCGUCODE, &uref);

  VLMUTIL::Buf_util::CleanBuf(ReportBuf, kReportSize);
  // A usage that cannot be read keeps the value of the one before (uref is
  // left as it was), and the last index is past the 63-byte field.
  for (int i = 0; i < kReportSize; ++i) {
    uref.usage_index = unsigned(i);
    kernel_.ioctl(fd, HIDIOCGUSAGE, &uref);
    ::usleep(1000);
    ReportBuf[i] = static_cast<unsigned char>(uref.value & 0xFF);
  }
  for (int i = kReportSize - 1; i >= 1; --i) ReportBuf[i] = ReportBuf[i - 1];
  ReportBuf[0] = ReportID;
  return ret;
}

void OP_HID_Adaptee::OP_GetVersion() {
  hidver.VendorID = 0;
  hidver.ProductID = 0;
  hidver.VersionNumber = 0;
  struct hiddev_devinfo info {};
  if (kernel_.ioctl(fd, HIDIOCGDEVINFO, &info) < 0) {
    logSysError(lcLink(), "SendCommandFS: ioctl to get device info for out report", errno);
    return;
  }
  hidver.VendorID = std::uint16_t(info.vendor);
  hidver.ProductID = std::uint16_t(info.product);
  hidver.VersionNumber = std::uint16_t(info.version);

  qCDebug(lcLink, "VID: 0x%04hX  PID: 0x%04hX  version: 0x%04hX", static_cast<unsigned short>(info.vendor),
          static_cast<unsigned short>(info.product), static_cast<unsigned short>(info.version));
  qCDebug(lcLink, "Applications: %i", int(info.num_applications));
  qCDebug(lcLink, "Bus: %d Devnum: %d Ifnum: %d", int(info.busnum), int(info.devnum), int(info.ifnum));

  struct hiddev_string_descriptor manufacturer {}, product {};
  manufacturer.index = 1;
  product.index = 2;
  if (kernel_.ioctl(fd, HIDIOCGSTRING, &manufacturer) < 0) manufacturer.value[0] = '\0';
  if (kernel_.ioctl(fd, HIDIOCGSTRING, &product) < 0) product.value[0] = '\0';
  manufacturer.value[HID_STRING_SIZE - 1] = '\0';
  product.value[HID_STRING_SIZE - 1] = '\0';
  qCDebug(lcLink, "Path: %s\n\tManufacturer: %s\n\tProduct: %s", hiddev_name[0], manufacturer.value, product.value);
  productName_ = product.value;
}

// ---- whole reports, as they arrive ------------------------------------------------

void OP_HID_Adaptee::ForgetEvents() {
  eventCount_ = eventNext_ = 0;
  assembling_ = false;
  valuesSeen_ = 0;
  runOpen_ = false;
  skipping_ = false;
}

bool OP_HID_Adaptee::OP_WatchReports() {
  ForgetEvents();
  int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
  if (kernel_.ioctl(fd, HIDIOCSFLAG, &flags) < 0) return false;
  // The node queued usage events since it was opened, read or not (the queue
  // wraps silently): they belong to reports that are over.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (kernel_.poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    if (kernel_.read(fd, events_, sizeof events_) <= 0) break;
  }
  // A wake-up meant for an earlier wait is not for the next one.
  std::uint64_t stale = 0;
  if (wakefd_ >= 0) kernel_.read(wakefd_, &stale, sizeof stale);
  return true;
}

int OP_HID_Adaptee::OP_ReadSnapshot(unsigned char ReportID, unsigned char* ReportBuf) {
  VLMUTIL::Buf_util::CleanBuf(ReportBuf, kReportSize);
  ReportBuf[0] = ReportID;
  // Ask the frame first, as the usage-by-usage read does; a frame that does
  // not answer leaves the last report it sent in place.
  struct hiddev_report_info rinfo {};
  rinfo.report_type = HID_REPORT_TYPE_INPUT;
  rinfo.report_id = ReportID;
  if (kernel_.ioctl(fd, HIDIOCGREPORT, &rinfo) < 0 && errno == ENODEV) return -1;
  return OP_ReadValues(ReportID, ReportBuf);
}

int OP_HID_Adaptee::OP_ReadValues(unsigned char ReportID, unsigned char* ReportBuf) {
  VLMUTIL::Buf_util::CleanBuf(ReportBuf, kReportSize);
  ReportBuf[0] = ReportID;
  struct hiddev_usage_ref_multi multi {};
  multi.uref.report_type = HID_REPORT_TYPE_INPUT;
  multi.uref.report_id = ReportID;
  multi.uref.field_index = 0;
  multi.uref.usage_index = 0;
  multi.num_values = kUsages;
  if (kernel_.ioctl(fd, HIDIOCGUSAGES, &multi) < 0) return -1;
  for (int i = 0; i < kUsages; ++i) ReportBuf[i + 1] = static_cast<unsigned char>(multi.values[i] & 0xFF);
  return 0;
}

// The kernel queues a report event (field index HID_FIELD_INDEX_NONE) and
// only then one event per usage carrying the new value; the values it keeps
// for HIDIOCGUSAGE(S) are stored after that. So a report is put together from
// its own events: after a report event, each of the 63 usages exactly once.
// A report event that a GET_REPORT answer made has no usage events behind it.
// Every report of the device shares the node's queue, which wraps silently
// and then gives only its newest records: usage records that follow no event
// of their own report, or a report of ours cut short, show that records (and
// perhaps a whole report of ours) were lost. Such a run starts over at the
// next report event.
OP_HID_Adaptee::Taken OP_HID_Adaptee::TakeEvent(const hiddev_usage_ref& e, unsigned char ReportID,
                                                unsigned char* ReportBuf) {
  const bool ours = e.report_type == HID_REPORT_TYPE_INPUT && e.report_id == ReportID;
  if (e.field_index == HID_FIELD_INDEX_NONE) {
    const bool cut = assembling_ && valuesSeen_ > 0;
    runOpen_ = true;
    skipping_ = false;
    runType_ = e.report_type;
    runId_ = e.report_id;
    assembling_ = ours;
    valuesSeen_ = 0;
    seen_.fill(false);
    return cut ? Taken::Lost : Taken::Nothing;
  }
  if (skipping_) return Taken::Nothing;  // the rest of a run already found cut
  if (!runOpen_ || e.report_type != runType_ || e.report_id != runId_) return lostRun();
  if (!ours) return Taken::Nothing;
  if (!assembling_ || e.field_index != 0 || e.usage_index >= unsigned(kUsages) || seen_[e.usage_index]) {
    // More usages than the report holds: the rest of a report whose own
    // event went missing.
    return lostRun();
  }
  seen_[e.usage_index] = true;
  values_[e.usage_index] = static_cast<unsigned char>(e.value & 0xFF);
  if (++valuesSeen_ < kUsages) return Taken::Nothing;
  assembling_ = false;
  ReportBuf[0] = ReportID;
  for (int i = 0; i < kUsages; ++i) ReportBuf[i + 1] = values_[std::size_t(i)];
  return Taken::Report;
}

OP_HID_Adaptee::Taken OP_HID_Adaptee::lostRun() {
  runOpen_ = false;
  assembling_ = false;
  skipping_ = true;
  return Taken::Lost;
}

ReportWait OP_HID_Adaptee::OP_WaitReport(unsigned char ReportID, unsigned char* ReportBuf, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    while (eventNext_ < eventCount_) {
      const Taken taken = TakeEvent(events_[eventNext_++], ReportID, ReportBuf);
      if (taken == Taken::Report) return ReportWait::Arrived;
      if (taken == Taken::Lost) return ReportWait::Incomplete;
    }

    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p[2] = {{fd, POLLIN, 0}, {wakefd_, POLLIN, 0}};
    const int n = kernel_.poll(p, wakefd_ >= 0 ? 2 : 1, int(std::max<long long>(0, left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReportWait::Failed;
    }
    if (n == 0) return ReportWait::TimedOut;
    if (wakefd_ >= 0 && (p[1].revents & POLLIN)) {
      std::uint64_t count = 0;
      kernel_.read(wakefd_, &count, sizeof count);
      return ReportWait::Woken;
    }
    if (p[0].revents & POLLIN) {
      const long got = kernel_.read(fd, events_, sizeof events_);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno == EIO || errno == ENODEV ? ReportWait::Gone : ReportWait::Failed;
      }
      eventCount_ = int(got / long(sizeof(hiddev_usage_ref)));
      eventNext_ = 0;
      continue;
    }
    // Queued events are read first; after them the node only says it is gone.
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return ReportWait::Gone;
  }
}

void OP_HID_Adaptee::OP_WakeWait() {
  const std::uint64_t one = 1;
  if (wakefd_ >= 0) kernel_.write(wakefd_, &one, sizeof one);
}

OP_HID_Adapter::OP_HID_Adapter(tessaron::link::HiddevKernel& kernel) : OP_HID_Adaptee(kernel) {}

}  // namespace HID_AdpterPacket
