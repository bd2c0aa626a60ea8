// The hiddev adapter: finds the touch frame among /dev/usb[/hid]/hiddev0..15
// by its vendor ID and moves 64-byte reports through the hiddev usage ioctls
// (no read/write on the node). Byte 0 of a report buffer is the report-ID
// slot: it is not sent, and a read puts the report ID there.
#pragma once

#include <QString>

#include "hiddev_kernel.h"
#include "hid_ver.h"
#include "vlmutil.h"

namespace HID_AdpterPacket {

// What the rest of the program sees of the device.
class HID_Adapter {
 public:
  // Registers a receiver for device-change notices; hiddev has none to
  // deliver, so this only answers whether a receiver was given.
  virtual bool DeviceNotification(void* pWnd) = 0;
  virtual bool IsDevOpened() = 0;
  // Sends one 64-byte output report (byte 0 not sent); true on success.
  virtual bool SendReport(unsigned char ReportID, unsigned char* ReportBuf) = 0;
  // Reads the current input report into a 64-byte buffer: the report ID in
  // byte 0, the 63 report bytes behind it. Takes at least 64 ms.
  virtual int ReadReport(unsigned char ReportID, unsigned char* ReportBuf) = 0;
  virtual void CloseDevice() = 0;
  // Looks for the frame; with IsOpen, (re)opens it. True if found.
  virtual bool DoFindDev(QString col, bool IsOpen) = 0;
  // Reads vendor, product and release into hidver.
  virtual void GetVersion() = 0;
  // Declared last so the operations above keep their slot order.
  virtual ~HID_Adapter() = default;
};

class OP_HID_Adaptee {
 public:
  static constexpr int kNodes = 16;     // hiddev0..hiddev15
  static constexpr int kPathSize = 100;

  explicit OP_HID_Adaptee(tessaron::link::HiddevKernel& kernel = tessaron::link::systemHiddevKernel());
  ~OP_HID_Adaptee();
  OP_HID_Adaptee(const OP_HID_Adaptee&) = delete;
  OP_HID_Adaptee& operator=(const OP_HID_Adaptee&) = delete;

  bool OP_DeviceNotification(void* pWnd);
  bool OP_SendReport(unsigned char ReportID, unsigned char* ReportBuf);
  int OP_ReadReport(unsigned char ReportID, unsigned char* ReportBuf);
  void OP_CloseDevice();
  bool OP_DoFindDev(QString col, bool IsOpen);
  void OP_GetVersion();

  // Opens path buffer n_Dev read-write; on failure the adaptee ends closed.
  bool OpenDevice(int n_Dev);

 protected:
  bool DevOpenedFlag = false;
  int fd = -1;
  char hiddev_name[kNodes][kPathSize] = {};

 private:
  tessaron::link::HiddevKernel& kernel_;
};

class OP_HID_Adapter : public HID_Adapter, private OP_HID_Adaptee {
 public:
  explicit OP_HID_Adapter(tessaron::link::HiddevKernel& kernel = tessaron::link::systemHiddevKernel());

  bool DeviceNotification(void* pWnd) override { return OP_DeviceNotification(pWnd); }
  bool IsDevOpened() override { return DevOpenedFlag; }
  bool SendReport(unsigned char ReportID, unsigned char* ReportBuf) override {
    return OP_SendReport(ReportID, ReportBuf);
  }
  int ReadReport(unsigned char ReportID, unsigned char* ReportBuf) override {
    return OP_ReadReport(ReportID, ReportBuf);
  }
  void CloseDevice() override { OP_CloseDevice(); }
  bool DoFindDev(QString col, bool IsOpen) override { return OP_DoFindDev(col, IsOpen); }
  void GetVersion() override { OP_GetVersion(); }
};

}  // namespace HID_AdpterPacket
