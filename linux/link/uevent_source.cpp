#include "uevent_source.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessaron::link {
namespace {

class NetlinkUeventSource final : public UeventSource {
 public:
  NetlinkUeventSource() {
    std::memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    sa.nl_pid = std::uint32_t(::getpid());
    sa.nl_groups = 15;  // the kernel's events and the device manager's re-broadcasts
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;

    sockfd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (sockfd < 0) {
      std::printf("socket creating failed%s\n", std::strerror(errno));
      std::fflush(stdout);
      return;
    }
    int bound = ::bind(sockfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (bound < 0 && errno == EADDRINUSE) {
      // Another uevent socket of this process (a device-manager monitor that a
      // library opened first) already holds the port named after the process
      // ID; any free port hears the same events, so let the kernel pick one.
      sa.nl_pid = 0;
      bound = ::bind(sockfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (bound < 0) {
      std::printf("bind error %s\n", std::strerror(errno));
      std::fflush(stdout);
      ::close(sockfd);
      sockfd = -1;
      return;
    }
    wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  ~NetlinkUeventSource() override {
    if (sockfd >= 0) ::close(sockfd);
    if (wakefd >= 0) ::close(wakefd);
  }

  bool ready() const override { return sockfd >= 0 && wakefd >= 0; }

  long receive(char* buf, std::size_t capacity) override {
    pollfd fds[2] = {{sockfd, POLLIN, 0}, {wakefd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return errno == EINTR ? 0 : -1;
    if (fds[1].revents & POLLIN) {
      eventfd_t value;
      ::eventfd_read(wakefd, &value);
      return kWoken;
    }
    iov.iov_base = buf;
    iov.iov_len = capacity;
    msg.msg_namelen = sizeof sa;
    return long(::recvmsg(sockfd, &msg, 0));
  }

  void wake() override {
    if (wakefd >= 0) ::eventfd_write(wakefd, 1);
  }

 private:
  int sockfd = -1;
  int wakefd = -1;
  sockaddr_nl sa;
  iovec iov{};
  msghdr msg;
};

}  // namespace

std::unique_ptr<UeventSource> makeNetlinkUeventSource() { return std::make_unique<NetlinkUeventSource>(); }

long SimUeventSource::receive(char* buf, std::size_t capacity) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return woken_ || !messages_.empty(); });
  if (woken_) {
    woken_ = false;
    return kWoken;
  }
  const std::string m = std::move(messages_.front());
  messages_.pop_front();
  const std::size_t n = std::min(capacity, m.size());
  std::memcpy(buf, m.data(), n);
  return long(n);
}

void SimUeventSource::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

void SimUeventSource::post(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::move(message));
  cv_.notify_all();
}

std::string usbDeviceUevent(const std::string& action, std::uint16_t vendor, std::uint16_t product,
                            std::uint16_t release, bool vendorProperty) {
  static unsigned seqnum = 4000;
  const std::string devpath = "/devices/platform/dummy_hcd.0/usb1/1-1";
  char productText[64], vendorText[32];
  std::snprintf(productText, sizeof productText, "PRODUCT=%x/%x/%x", vendor, product, release);
  std::snprintf(vendorText, sizeof vendorText, "ID_VENDOR_ID=%04x", vendor);
  std::string m;
  auto add = [&m](const std::string& text) {
    m += text;
    m.push_back('\0');
  };
  add(action + "@" + devpath);
  add("ACTION=" + action);
  add("DEVPATH=" + devpath);
  add("SUBSYSTEM=usb");
  add("DEVTYPE=usb_device");
  add(productText);
  if (vendorProperty) add(vendorText);
  add("SEQNUM=" + std::to_string(++seqnum));
  return m;
}

}  // namespace tessaron::link
