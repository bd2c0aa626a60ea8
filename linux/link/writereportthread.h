// The writer: each start() sends the 64 bytes found in the owner's send
// buffer at that moment, once, 50 ms after the start. The owner refills the
// buffer only after the previous run has ended.
#pragma once

#include <QThread>

#include "linux_hid_adapter.h"
#include "vlmutil.h"

class writereportthread : public QThread {
  Q_OBJECT

 public:
  explicit writereportthread(UCHAR* writeBuf, QObject* parent = nullptr);
  ~writereportthread() override;

  void setHIDAdapter(HID_AdpterPacket::HID_Adapter* ptHID_Util, UCHAR reportID_);

 protected:
  void run() override;

 private:
  UCHAR* writeBuf;
  HID_AdpterPacket::HID_Adapter* ptHID_Util = nullptr;
  UCHAR reportID = 0;
};
