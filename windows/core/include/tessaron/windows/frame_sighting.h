// One look at the present HID interfaces, shared by the main dialog's link
// state machine (timer 1) and the multi-touch dialog's keeper (its timer 2).
// A walk of the interfaces costs milliseconds of CPU, and a tray tool runs all
// day: the interfaces are walked again only when they may have changed,
// that is after Windows told of an arrival or removal of a HID interface
// (DevicesChanged), and on a slow backstop in case a notice was missed. When
// no notices come (the registration failed), each tick of timer 1 walks once
// and the keeper's ticks share that walk. The tick counting and the link rules
// of both dialogs stay as they are; only where presence comes from changes.
#pragma once

#include <cstdint>

#include "tessaron/windows/hid_system.h"

namespace tessaron::win {

class FrameSighting {
 public:
  // Looks without a walk before the backstop walks anyway: about 30 s of
  // both dialogs' ticks (600 and 500 ms).
  static constexpr int kBackstopLooks = 110;

  struct Seen {
    bool command = false;   // "col03" of a frame of the family
    bool presence = false;  // "col04"
  };

  explicit FrameSighting(HidSystem& hid) : hid_(hid) {}

  // The collections as last seen; walks first when they may have changed.
  Seen Look();
  // An interface of the HID class came or went (WM_DEVICECHANGE).
  void DevicesChanged() { stale_ = true; }
  // Whether arrivals and removals are told (the notification is registered).
  void SetNotified(bool notified) {
    notified_ = notified;
    stale_ = true;
  }
  // Timer 1 begins a tick: without notices its look walks afresh.
  void NewTick() {
    if (!notified_) stale_ = true;
  }
  int Walks() const { return walks_; }

 private:
  HidSystem& hid_;
  Seen seen_;
  bool stale_ = true;
  bool notified_ = false;
  int looks_ = 0;
  int walks_ = 0;
};

}  // namespace tessaron::win
