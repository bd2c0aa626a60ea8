// The kernel services the hiddev adapter needs, behind one narrow interface:
// the production side calls the C library, the simulated side
// (sim/sim_hiddev_kernel.h) plays frames for tests and the demo.
// Failures return -1 with errno set, exactly like the C library.
#pragma once

#include <poll.h>

namespace tessaron::link {

class HiddevKernel {
 public:
  virtual ~HiddevKernel() = default;
  virtual bool isDirectory(const char* path) = 0;
  virtual int open(const char* path, int flags) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int close(int fd) = 0;
  // Waits until one of the descriptors is ready, at most timeoutMs (-1: no
  // limit); returns how many are, 0 on time-out. A hiddev node is readable
  // while events are queued and says POLLERR | POLLHUP once it is gone.
  virtual int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) = 0;
  // A hiddev node gives whole event records (hiddev_usage_ref once
  // HIDDEV_FLAG_UREF is set); an event counter gives its 8-byte count.
  virtual long read(int fd, void* buf, unsigned long count) = 0;
  // Only event counters are written: 8 bytes, added to the count.
  virtual long write(int fd, const void* buf, unsigned long count) = 0;
  // A non-blocking event counter (eventfd) to wake a poll from another thread.
  virtual int eventfd() = 0;
  // The USB vendor ID of the device behind a hiddev node, from sysfs: no open,
  // so it also answers for a node this user may not open. -1 with errno when
  // it cannot be told (no such node, no sysfs).
  virtual int usbVendor(const char* nodePath) = 0;
};

// The real kernel.
HiddevKernel& systemHiddevKernel();

}  // namespace tessaron::link
