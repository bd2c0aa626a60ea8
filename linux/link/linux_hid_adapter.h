// The hiddev adapter: finds the touch frame among /dev/usb[/hid]/hiddev0..15
// by its vendor ID and moves 64-byte reports through the hiddev usage ioctls.
// Byte 0 of a report buffer is the report-ID slot: it is not sent, and a read
// puts the report ID there. Besides the usage-by-usage read, it can take the
// whole input report at once and wait on the node for the next report to
// arrive (the node's event records: the only read() on it).
#pragma once

#include <linux/hiddev.h>

#include <QString>

#include <string>

#include <array>

#include "hiddev_kernel.h"
#include "hid_ver.h"
#include "vlmutil.h"

namespace HID_AdpterPacket {

// How a wait for the next input report ended.
enum class ReportWait {
  Arrived,   // a whole report is in the buffer
  TimedOut,  // nothing new within the time
  Woken,     // WakeWait() was called
  Gone,      // the device went (ENODEV, EIO, POLLHUP)
  Failed,    // the node cannot be waited on (no events, another error)
  // Records went missing (the node's queue of 2048 wraps silently and keeps
  // only the newest): a report may have come whose events are lost, so the
  // values the kernel holds (ReadValues) may be newer than the last report.
  Incomplete,
};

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
  // Asks the node for an event record per arriving input report and its
  // values, and drops the records queued so far. False if the node refuses.
  virtual bool WatchReports() = 0;
  // Fetches the input report and reads its 63 values in one call, so the
  // copy can never mix two reports: the report ID in byte 0, the values
  // behind it. 0, or -1 with errno (ENODEV once the device is gone); a
  // failed read leaves the report ID and zeros.
  virtual int ReadSnapshot(unsigned char ReportID, unsigned char* ReportBuf) = 0;
  // Sleeps until a whole input report with that ID arrives (built from its
  // own event records, never from values read later) or timeoutMs passes.
  // Needs WatchReports(); only one thread may wait.
  virtual ReportWait WaitReport(unsigned char ReportID, unsigned char* ReportBuf, int timeoutMs) = 0;
  // Makes a waiting (or the next) WaitReport return Woken; any thread.
  virtual void WakeWait() = 0;
  // The input report's values as the kernel last stored them, in one call
  // and without asking the frame: as ReadSnapshot otherwise.
  virtual int ReadValues(unsigned char ReportID, unsigned char* ReportBuf) = 0;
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
  bool OP_WatchReports();
  int OP_ReadSnapshot(unsigned char ReportID, unsigned char* ReportBuf);
  int OP_ReadValues(unsigned char ReportID, unsigned char* ReportBuf);
  ReportWait OP_WaitReport(unsigned char ReportID, unsigned char* ReportBuf, int timeoutMs);
  void OP_WakeWait();

  // Nodes of the family's vendor that the last search could not open for
  // want of permission (EACCES, EPERM): frames this user may not use.
  int OP_DeniedNodes() const { return deniedNodes_; }
  // The USB product string of the node last asked for its information.
  const std::string& OP_ProductName() const { return productName_; }

  // Opens path buffer n_Dev read-write; on failure the adaptee ends closed.
  bool OpenDevice(int n_Dev);

 protected:
  bool DevOpenedFlag = false;
  int fd = -1;
  char hiddev_name[kNodes][kPathSize] = {};

 private:
  static constexpr int kUsages = 63;
  static constexpr int kEventBatch = 256;
  enum class Taken { Nothing, Report, Lost };
  // Takes one event record: Report when it completes one of ours, Lost when
  // it shows that records before it went missing.
  Taken TakeEvent(const hiddev_usage_ref& e, unsigned char ReportID, unsigned char* ReportBuf);
  Taken lostRun();
  void ForgetEvents();

  tessaron::link::HiddevKernel& kernel_;
  int wakefd_ = -1;
  int deniedNodes_ = 0;
  std::string productName_;
  // Event records read but not yet taken, and the report being put together.
  hiddev_usage_ref events_[kEventBatch] = {};
  int eventCount_ = 0, eventNext_ = 0;
  bool assembling_ = false;
  int valuesSeen_ = 0;
  // The report whose usage records may follow now (any report of the
  // device: they all share the node's queue).
  bool runOpen_ = false;
  bool skipping_ = false;  // a cut run: its remaining usage records say nothing new
  unsigned runType_ = 0, runId_ = 0;
  std::array<bool, kUsages> seen_{};
  std::array<unsigned char, kUsages> values_{};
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
  bool WatchReports() override { return OP_WatchReports(); }
  int ReadSnapshot(unsigned char ReportID, unsigned char* ReportBuf) override {
    return OP_ReadSnapshot(ReportID, ReportBuf);
  }
  ReportWait WaitReport(unsigned char ReportID, unsigned char* ReportBuf, int timeoutMs) override {
    return OP_WaitReport(ReportID, ReportBuf, timeoutMs);
  }
  void WakeWait() override { OP_WakeWait(); }
  int ReadValues(unsigned char ReportID, unsigned char* ReportBuf) override {
    return OP_ReadValues(ReportID, ReportBuf);
  }

  int DeniedNodes() const { return OP_DeniedNodes(); }
  const std::string& ProductName() const { return OP_ProductName(); }
  // The node of the open frame ("" while none is open).
  std::string NodePath() const { return DevOpenedFlag ? std::string(hiddev_name[0]) : std::string(); }
};

}  // namespace HID_AdpterPacket
