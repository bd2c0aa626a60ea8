#include "hiddev_kernel.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaron::link {
namespace {

class SystemHiddevKernel final : public HiddevKernel {
 public:
  bool isDirectory(const char* path) override {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  }
  int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  int close(int fd) override { return ::close(fd); }
  int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) override {
    return ::poll(fds, nfds_t(nfds), timeoutMs);
  }
  long read(int fd, void* buf, unsigned long count) override { return long(::read(fd, buf, count)); }
  long write(int fd, const void* buf, unsigned long count) override { return long(::write(fd, buf, count)); }
  int eventfd() override { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
};

}  // namespace

HiddevKernel& systemHiddevKernel() {
  static SystemHiddevKernel kernel;
  return kernel;
}

}  // namespace tessaron::link
