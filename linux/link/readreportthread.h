// The reader: hands every input report of the linked frame to the owner,
// whole. It takes the report once at the start, then sleeps on the node until
// the kernel has a new one; a report that stays unchanged is handed over
// again every kRepeatMs, as a poll of the report would. When the node's
// records show that some went missing (its queue wrapped), that repeat reads
// the kernel's values whole instead, so a report whose records were lost is
// still handed over. Each finished 64-byte
// copy is queued and announced with ReadOver(1); the receiving thread takes
// it with deliver(), so it never sees a report that is still being filled.
#pragma once

#include <QChar>
#include <QThread>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "linux_hid_adapter.h"
#include "vlmutil.h"

class ReadReportThread : public QThread {
  Q_OBJECT

 public:
  // An unchanged report is handed over at least this often: the pace of a
  // usage-by-usage read (64 reads of 1 ms) and its 3 ms pause.
  static constexpr int kRepeatMs = 67;

  // readBuf: the owner's 64-byte receive buffer that deliver() fills.
  explicit ReadReportThread(UCHAR* readBuf, QObject* parent = nullptr);
  ~ReadReportThread() override;

  void setHIDAdapter(HID_AdpterPacket::HID_Adapter* ptHID_Util, UCHAR reportID_);

  // Copies the oldest finished report not yet delivered into the receive
  // buffer; false when there is none (each ReadOver matches one report).
  bool deliver();

  // Asks the loop to end, wakes it, waits for it and drops the reports not
  // yet delivered and a loss not yet taken.
  void stop();

  // True once the reader found the node gone, until the next start or stop;
  // the owner takes it on DeviceLost (a notice of an earlier link finds false).
  bool deviceLost() const { return lost.load(); }

 signals:
  void ReadOver(QChar hidStatus);
  // The node went away (ENODEV, EIO, POLLHUP): the reader handed over one
  // last copy holding the report ID and zeros and ended.
  void DeviceLost();

 protected:
  void run() override;

 private:
  // Reports read but not yet delivered; a stalled receiver loses the oldest.
  static constexpr std::size_t kMaxPending = 64;

  void publish(const std::array<UCHAR, 64>& report);
  void lose();

  UCHAR* readBuf;
  HID_AdpterPacket::HID_Adapter* ptHID_Util = nullptr;
  UCHAR reportID = 0;
  // A std::mutex rather than a QMutex: the reader and the receiving thread
  // contend for it, and a -fsanitize=thread build sees only locks it intercepts.
  std::mutex mutex;
  std::deque<std::array<UCHAR, 64>> finished;
  std::atomic<bool> lost{false};
};
