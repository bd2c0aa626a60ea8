/*
 * Each run copies the owner's 64-byte buffer at once, waits 50 ms, then sends the copy through the
 * adapter. The destructor waits for the run and marks its end for ThreadSanitizer.
 */
#include "writereportthread.h"

#include "thread_edges.h"

writereportthread::writereportthread(UCHAR* writeBuf_, QObject* parent) : QThread(parent), writeBuf(writeBuf_) {}

writereportthread::~writereportthread() {
  wait();
  tessaron::link::edges::ended(this);
}

void writereportthread::setHIDAdapter(HID_AdpterPacket::HID_Adapter* adapter, UCHAR reportID_) {
  ptHID_Util = adapter;
  reportID = reportID_;
}

void writereportthread::run() {
  const tessaron::link::edges::RunEnd end(this);
  UCHAR local[64];
  VLMUTIL::Buf_util::CopyBuf(writeBuf, local, 64);
  QThread::msleep(50);
  if (ptHID_Util && ptHID_Util->SendReport(reportID, local)) QThread::msleep(2);
}
