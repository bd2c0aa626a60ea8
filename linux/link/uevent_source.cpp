#include "uevent_source.h"

#include "link_log.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
      qCWarning(lcHotplug, "socket creating failed%s", std::strerror(errno));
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
      qCWarning(lcHotplug, "bind error %s", std::strerror(errno));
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

}  // namespace tessaron::link
