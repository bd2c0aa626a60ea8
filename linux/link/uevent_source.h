// Where the hot-plug monitor gets its device events from: the kernel's
// uevent netlink channel in production, a queue of messages in tests and in
// the demo (sim/sim_uevent_source.h). Both can be woken so that the monitor's
// thread can end.
#pragma once

#include <cstddef>
#include <memory>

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

}  // namespace tessaron::link
