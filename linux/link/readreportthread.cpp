#include "readreportthread.h"

#include <QElapsedTimer>

#include <cerrno>

#include "thread_edges.h"

using HID_AdpterPacket::ReportWait;

ReadReportThread::ReadReportThread(UCHAR* readBuf_, QObject* parent) : QThread(parent), readBuf(readBuf_) {}

ReadReportThread::~ReadReportThread() { stop(); }

void ReadReportThread::setHIDAdapter(HID_AdpterPacket::HID_Adapter* adapter, UCHAR reportID_) {
  ptHID_Util = adapter;
  reportID = reportID_;
}

bool ReadReportThread::deliver() {
  std::lock_guard<std::mutex> lock(mutex);
  if (finished.empty()) return false;
  VLMUTIL::Buf_util::CopyBuf(finished.front().data(), readBuf, 64);
  finished.pop_front();
  return true;
}

void ReadReportThread::stop() {
  requestInterruption();
  if (isRunning() && ptHID_Util) ptHID_Util->WakeWait();
  wait();
  tessaron::link::edges::ended(this);
  lost = false;
  std::lock_guard<std::mutex> lock(mutex);
  finished.clear();  // reports of a link that is gone
}

void ReadReportThread::publish(const std::array<UCHAR, 64>& report) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished.size() >= kMaxPending) finished.pop_front();
    finished.push_back(report);
  }
  emit ReadOver(QChar(1));
}

void ReadReportThread::lose() {
  // As a read of a dead node does: the report ID and zeros, which no listener acts on.
  std::array<UCHAR, 64> empty{};
  empty[0] = reportID;
  publish(empty);
  lost = true;
  emit DeviceLost();
}

void ReadReportThread::run() {
  const tessaron::link::edges::RunEnd end(this);
  lost = false;
  if (!ptHID_Util) return;
  bool events = ptHID_Util->WatchReports();
  std::array<UCHAR, 64> report{};
  if (ptHID_Util->ReadSnapshot(reportID, report.data()) < 0 && errno == ENODEV) return lose();
  publish(report);

  QElapsedTimer sinceCopy;
  sinceCopy.start();
  std::array<UCHAR, 64> next{};
  // Records were lost since the last whole report: the kernel's values may
  // hold a newer one than `report`, read at the next repeat at the latest.
  bool stale = false;
  while (!isInterruptionRequested()) {
    const int left = int(qMax<qint64>(0, kRepeatMs - sinceCopy.elapsed()));
    // Without events (a node that refuses them) the report is taken whole at
    // the same pace instead; the wait then only sleeps.
    const ReportWait got = events ? ptHID_Util->WaitReport(reportID, next.data(), left) : ReportWait::Failed;
    switch (got) {
      case ReportWait::Arrived:
        report = next;
        stale = false;
        break;
      case ReportWait::Incomplete:
        stale = true;
        continue;
      case ReportWait::Woken: continue;
      case ReportWait::Gone: return lose();
      case ReportWait::Failed:
        if (events) {
          events = false;  // a node that fails its waits is read at the same pace instead
          continue;
        }
        if (left > 0) {
          msleep(unsigned(qMin(left, 10)));
          continue;
        }
        if (ptHID_Util->ReadSnapshot(reportID, next.data()) < 0) {
          if (errno == ENODEV) return lose();
        } else {
          report = next;
        }
        break;
      case ReportWait::TimedOut:
        if (left > 0) continue;
        // The queue is empty now, so the values are those of the last report.
        if (stale) {
          if (ptHID_Util->ReadValues(reportID, next.data()) < 0) {
            if (errno == ENODEV) return lose();
          } else {
            report = next;
            stale = false;
          }
        }
        break;  // unchanged (or read whole again): hand it over
    }
    if (isInterruptionRequested()) break;
    publish(report);
    sinceCopy.restart();
  }
}
