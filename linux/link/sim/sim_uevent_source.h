// Device events for the tests and the demo: a queue of messages posted by
// hand, and the kernel-style uevent text of a USB device.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "uevent_source.h"

namespace tessaron::link {

// Messages posted by hand.
class SimUeventSource final : public UeventSource {
 public:
  bool ready() const override { return ready_; }
  long receive(char* buf, std::size_t capacity) override;
  void wake() override;

  void post(std::string message);
  void setReady(bool ready) { ready_ = ready; }

 private:
  bool ready_ = true;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> messages_;
  bool woken_ = false;
};

// A kernel-style uevent for a USB device: "<action>@<devpath>" followed by
// ACTION, DEVPATH, SUBSYSTEM, DEVTYPE, PRODUCT=<vid>/<pid>/<bcd> (lower-case
// hex, no leading zeros) and SEQNUM, each ended by a NUL. With
// `vendorProperty` it also carries ID_VENDOR_ID=<vid>, as the device
// manager's re-broadcast of an add does.
std::string usbDeviceUevent(const std::string& action, std::uint16_t vendor, std::uint16_t product,
                            std::uint16_t release, bool vendorProperty);

}  // namespace tessaron::link
