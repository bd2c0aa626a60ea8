// Where the hot-plug monitor gets its device events from: the kernel's
// uevent netlink channel in production, a queue of messages in tests and in
// the demo. Both can be woken so that the monitor's thread can end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tessaron::link {

class UeventSource {
 public:
  static constexpr long kWoken = -2;

  virtual ~UeventSource() = default;
  // False when the source could not be set up; the monitor then ends at once.
  virtual bool ready() const = 0;
  // Blocks for the next message and copies at most `capacity` bytes of it.
  // Returns the number of bytes received, -1 on a receive error, or kWoken
  // after wake().
  virtual long receive(char* buf, std::size_t capacity) = 0;
  // Makes a blocked (or the next) receive() return kWoken.
  virtual void wake() = 0;
};

// The kobject uevent netlink socket, bound to groups 1..4 with the process ID
// as port ID. Prints the socket and bind failure texts.
std::unique_ptr<UeventSource> makeNetlinkUeventSource();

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
