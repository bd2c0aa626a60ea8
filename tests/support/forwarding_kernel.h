// Kernels that stand between the link and another kernel: every call goes to
// the inner one, and a subclass overrides only the calls it watches or bends
// (a failing driver, a reader held at its poll, the time of each send).
#pragma once

#include <cerrno>
#include <functional>
#include <utility>

#include "hiddev_kernel.h"

namespace tessaron::test {

class ForwardingKernel : public link::HiddevKernel {
 public:
  explicit ForwardingKernel(link::HiddevKernel& inner) : inner_(inner) {}
  bool isDirectory(const char* path) override { return inner_.isDirectory(path); }
  int open(const char* path, int flags) override { return inner_.open(path, flags); }
  int ioctl(int fd, unsigned long request, void* arg) override { return inner_.ioctl(fd, request, arg); }
  int close(int fd) override { return inner_.close(fd); }
  int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) override { return inner_.poll(fds, nfds, timeoutMs); }
  long read(int fd, void* buf, unsigned long count) override { return inner_.read(fd, buf, count); }
  long write(int fd, const void* buf, unsigned long count) override { return inner_.write(fd, buf, count); }
  int eventfd() override { return inner_.eventfd(); }
  int usbVendor(const char* nodePath) override { return inner_.usbVendor(nodePath); }

 private:
  link::HiddevKernel& inner_;
};

// The ioctls a predicate picks fail with the given errno (as a misbehaving
// driver would); every other call passes.
class FaultyKernel : public ForwardingKernel {
 public:
  using Pick = std::function<bool(unsigned long request, void* arg)>;
  FaultyKernel(link::HiddevKernel& inner, Pick pick, int err = EIO)
      : ForwardingKernel(inner), pick_(std::move(pick)), err_(err) {}
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (pick_ && pick_(request, arg)) {
      errno = err_;
      return -1;
    }
    return ForwardingKernel::ioctl(fd, request, arg);
  }

 private:
  Pick pick_;
  int err_;
};

}  // namespace tessaron::test
