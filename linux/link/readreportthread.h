// The reader: polls the frame's input report without end while a frame is
// linked. Each finished 64-byte copy is queued and announced with
// ReadOver(1); the receiving thread takes it with deliver(), so it never sees
// a report that is still being filled.
#pragma once

#include <QChar>
#include <QMutex>
#include <QThread>

#include <array>
#include <deque>

#include "linux_hid_adapter.h"
#include "vlmutil.h"

class ReadReportThread : public QThread {
  Q_OBJECT

 public:
  // readBuf: the owner's 64-byte receive buffer that deliver() fills.
  explicit ReadReportThread(UCHAR* readBuf, QObject* parent = nullptr);
  ~ReadReportThread() override;

  void setHIDAdapter(HID_AdpterPacket::HID_Adapter* ptHID_Util, UCHAR reportID_);

  // Copies the oldest finished report not yet delivered into the receive
  // buffer; false when there is none (each ReadOver matches one report).
  bool deliver();

  // Asks the loop to end after the current cycle, waits for it and drops
  // the reports not yet delivered.
  void stop();

 signals:
  void ReadOver(QChar hidStatus);

 protected:
  void run() override;

 private:
  // Reports read but not yet delivered; a stalled receiver loses the oldest.
  static constexpr std::size_t kMaxPending = 64;

  UCHAR* readBuf;
  HID_AdpterPacket::HID_Adapter* ptHID_Util = nullptr;
  UCHAR reportID = 0;
  QMutex mutex;
  std::deque<std::array<UCHAR, 64>> finished;
};
