#include "readreportthread.h"

#include <QMutexLocker>

ReadReportThread::ReadReportThread(UCHAR* readBuf_, QObject* parent) : QThread(parent), readBuf(readBuf_) {}

ReadReportThread::~ReadReportThread() { stop(); }

void ReadReportThread::setHIDAdapter(HID_AdpterPacket::HID_Adapter* adapter, UCHAR reportID_) {
  ptHID_Util = adapter;
  reportID = reportID_;
}

bool ReadReportThread::deliver() {
  QMutexLocker lock(&mutex);
  if (finished.empty()) return false;
  VLMUTIL::Buf_util::CopyBuf(finished.front().data(), readBuf, 64);
  finished.pop_front();
  return true;
}

void ReadReportThread::stop() {
  requestInterruption();
  wait();
  QMutexLocker lock(&mutex);
  finished.clear();  // reports of a link that is gone
}

void ReadReportThread::run() {
  std::array<UCHAR, 64> local{};
  while (!isInterruptionRequested()) {
    if (ptHID_Util) ptHID_Util->ReadReport(reportID, local.data());
    {
      QMutexLocker lock(&mutex);
      if (finished.size() >= kMaxPending) finished.pop_front();
      finished.push_back(local);
    }
    emit ReadOver(QChar(1));
    QThread::msleep(3);
  }
}
