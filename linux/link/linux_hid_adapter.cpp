#include "linux_hid_adapter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/hiddev.h>
#include <unistd.h>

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

OP_HID_Adaptee::OP_HID_Adaptee(tessaron::link::HiddevKernel& kernel) : kernel_(kernel) {}

OP_HID_Adaptee::~OP_HID_Adaptee() { OP_CloseDevice(); }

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
}

bool OP_HID_Adaptee::OP_DoFindDev(QString col, bool IsOpen) {
  if (IsOpen && DevOpenedFlag) OP_CloseDevice();

  const char* dir_str = kernel_.isDirectory("/dev/usb/hid") ? "/dev/usb/hid/" : "/dev/usb/";
  const QByteArray colText = col.toLocal8Bit();
  bool found = false;
  char path[kPathSize];
  for (int n = 0; n < kNodes && !found; ++n) {
    std::snprintf(path, sizeof path, "%shiddev%d", dir_str, n);
    const int probe = kernel_.open(path, O_RDWR);
    if (probe < 0) continue;
    struct hiddev_devinfo info {};
    if (kernel_.ioctl(probe, HIDIOCGDEVINFO, &info) == 0 &&
        std::uint16_t(info.vendor) == tessaron::proto::kFamilyVendorId) {
      std::printf("dir_str: %s\thiddev: %s\tcol: %s\n", dir_str, path, colText.constData());
      std::fflush(stdout);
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
    std::perror("SendCommandFS: ioctl to get usage code for out report");
    return false;
  }
  for (int i = 1; i < kReportSize; ++i) {
    uref.usage_index = unsigned(i - 1);
    // The frame's fields are 8-bit: each byte goes as a signed value.
    uref.value = static_cast<std::int8_t>(ReportBuf[i]);
    if (kernel_.ioctl(fd, HIDIOCSUSAGE, &uref) < 0) {
      std::perror("SendCommandFS:ioctl to set usage value for out report");
      return false;
    }
  }
  struct hiddev_report_info rinfo {};
  rinfo.report_type = HID_REPORT_TYPE_OUTPUT;
  rinfo.report_id = ReportID;
  if (kernel_.ioctl(fd, HIDIOCGREPORTINFO, &rinfo) < 0) {
    std::perror("SendCommandFS: ioctl to get out report info");
    return false;
  }
  if (kernel_.ioctl(fd, HIDIOCSREPORT, &rinfo) < 0) {
    std::perror("SendCommandFS: ioctl to send output report");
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
    std::perror("SendCommandFS: ioctl to get device info for out report");
    return;
  }
  hidver.VendorID = std::uint16_t(info.vendor);
  hidver.ProductID = std::uint16_t(info.product);
  hidver.VersionNumber = std::uint16_t(info.version);

  std::printf("VID: 0x%04hX  PID: 0x%04hX  version: 0x%04hX\n", static_cast<unsigned short>(info.vendor),
              static_cast<unsigned short>(info.product), static_cast<unsigned short>(info.version));
  std::printf("Applications: %i\n", int(info.num_applications));
  std::printf("Bus: %d Devnum: %d Ifnum: %d\n", int(info.busnum), int(info.devnum), int(info.ifnum));

  struct hiddev_string_descriptor manufacturer {}, product {};
  manufacturer.index = 1;
  product.index = 2;
  if (kernel_.ioctl(fd, HIDIOCGSTRING, &manufacturer) < 0) manufacturer.value[0] = '\0';
  if (kernel_.ioctl(fd, HIDIOCGSTRING, &product) < 0) product.value[0] = '\0';
  manufacturer.value[HID_STRING_SIZE - 1] = '\0';
  product.value[HID_STRING_SIZE - 1] = '\0';
  std::printf("Path: %s\n\tManufacturer: %s\n\tProduct: %s\n", hiddev_name[0], manufacturer.value, product.value);
  std::fflush(stdout);
}

OP_HID_Adapter::OP_HID_Adapter(tessaron::link::HiddevKernel& kernel) : OP_HID_Adaptee(kernel) {}

}  // namespace HID_AdpterPacket
