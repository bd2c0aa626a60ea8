// The kernel services the hiddev adapter needs, behind one narrow interface:
// the production side calls the C library, the simulated side
// (sim_hiddev_kernel.h) plays frames for tests and the demo.
// Failures return -1 with errno set, exactly like the C library.
#pragma once

namespace tessaron::link {

class HiddevKernel {
 public:
  virtual ~HiddevKernel() = default;
  virtual bool isDirectory(const char* path) = 0;
  virtual int open(const char* path, int flags) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int close(int fd) = 0;
};

// The real kernel.
HiddevKernel& systemHiddevKernel();

}  // namespace tessaron::link
