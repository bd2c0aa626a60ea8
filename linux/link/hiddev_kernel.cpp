/*
 * Implements the hiddev kernel interface over the C library, handing out one process-wide instance
 * from systemHiddevKernel(). Each call forwards to its system call, adding close-on-exec to opened
 * descriptors and making the event counter non-blocking; usbVendor alone reads sysfs instead of
 * the node.
 */
#include "hiddev_kernel.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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
  int usbVendor(const char* nodePath) override;
};

// hiddevN is a class device of its USB interface ("device"), whose parent is
// the USB device that holds idVendor: four hex digits and a newline.
int SystemHiddevKernel::usbVendor(const char* nodePath) {
  const char* slash = std::strrchr(nodePath, '/');
  const std::string name = slash ? slash + 1 : nodePath;
  // Only the last path component is used; an empty name or one holding ".." is rejected, so the
  // sysfs path cannot climb out of usbmisc.
  if (name.empty() || name.find("..") != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const std::string attribute = "/sys/class/usbmisc/" + name + "/device/../idVendor";
  const int fd = ::open(attribute.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[16] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  // errno is saved before close(), which may overwrite it, so a failed read reports its own error.
  const int err = errno;
  ::close(fd);
  if (n <= 0) {
    // An empty read sets no errno of its own, so it is reported as EINVAL.
    errno = n < 0 ? err : EINVAL;
    return -1;
  }
  char* end = nullptr;
  const unsigned long vendor = std::strtoul(text, &end, 16);
  // strtoul stops at the newline, so "1a2b\n" gives 0x1A2B; text with no hex digits, or a value
  // above 0xFFFF, is rejected.
  if (end == text || vendor > 0xFFFF) {
    errno = EINVAL;
    return -1;
  }
  return int(vendor);
}

}  // namespace

HiddevKernel& systemHiddevKernel() {
  static SystemHiddevKernel kernel;
  return kernel;
}

}  // namespace tessaron::link
