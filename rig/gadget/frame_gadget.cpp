// The touch frame as a USB gadget, for the kernel test rig.
//
// Runs inside the rig's guest. The simulated frame answers behind the f_hid
// gadget function: output reports from the host arrive on /dev/hidg0 (64
// bytes, report ID first) and every reply is written back there as an
// interrupt-IN report. The same model answers in every other test, so the
// rig only adds the real kernel in between.
//
//   frame-gadget setup [OPTIONS] build the configfs gadget (not yet plugged)
//   frame-gadget plug           bind it to the dummy UDC
//   frame-gadget unplug         pull the D+ line, then unbind (a clean unplug)
//   frame-gadget unplug abrupt  unbind while enumerated
//   frame-gadget serve LOG [OPTIONS]
//                               answer for ever; log each report to LOG as
//                               "rx|tx <CLOCK_MONOTONIC ns> <128 hex digits>"
// OPTIONS:
//   --release 0xNNNN   the frame's release (bcdDevice, and what the model
//                      answers), for runs that pick a firmware generation
//   --collections 4    four top-level collections, as Windows sees the
//                      frame: two of its own, the command collection third
//                      ("col03") and a fourth ("col04") that tells presence
//   --serial TEXT      the USB serial number string (default RIG0001)
//   --touch-delay MS   in a calibration, how long the "user" takes to touch
//                      each target before the frame sends the next notice
//                      (default 0: at once)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "tessaron/protocol/report.h"
#include "tessaron/simframe/sim_frame.h"

namespace {

namespace p = tessaron::proto;
namespace sim = tessaron::sim;

const char* const kGadget = "/sys/kernel/config/usb_gadget/tessaron-frame";
const char* const kHidg = "/dev/hidg0";

// Vendor page 0xFF00, usage 1; one report 0xFC with 63 bytes each way.
const unsigned char kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0xFC,        //   Report ID (0xFC)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// The same command collection as the fourth of four, the others small vendor
// collections of their own: Windows names the collections col01..col04 in the
// interface paths, and the Windows tool looks for col03 and col04.
const unsigned char kFourCollections[] = {
    0x06, 0x01, 0xFF,  // Usage Page (vendor 0xFF01): col01
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01,
    0x09, 0x01, 0x81, 0x02,  // 1 byte Input
    0xC0,
    0x06, 0x02, 0xFF,  // Usage Page (vendor 0xFF02): col02
    0x09, 0x01, 0xA1, 0x01, 0x85, 0x02,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01,
    0x09, 0x01, 0x81, 0x02,
    0xC0,
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00): col03, the commands
    0x09, 0x01, 0xA1, 0x01, 0x85, 0xFC,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
    0x09, 0x01, 0x81, 0x02,  // 63 bytes Input
    0x09, 0x01, 0x91, 0x02,  // 63 bytes Output
    0xC0,
    0x06, 0x03, 0xFF,  // Usage Page (vendor 0xFF03): col04, presence
    0x09, 0x01, 0xA1, 0x01, 0x85, 0xFD,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01,
    0x09, 0x01, 0x81, 0x02,
    0xC0,
};

struct Options {
  std::uint16_t release = sim::FrameConfig{}.release;
  bool fourCollections = false;
  std::string serial = "RIG0001";
  long touchDelayMs = 0;
};

bool parseOptions(int argc, char** argv, int first, Options& o) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--release" && i + 1 < argc) {
      o.release = std::uint16_t(std::strtoul(argv[++i], nullptr, 16));
    } else if (a == "--touch-delay" && i + 1 < argc) {
      o.touchDelayMs = std::strtol(argv[++i], nullptr, 10);
      if (o.touchDelayMs < 0) return false;
    } else if (a == "--serial" && i + 1 < argc) {
      o.serial = argv[++i];
    } else if (a == "--collections" && i + 1 < argc) {
      const std::string n = argv[++i];
      if (n != "1" && n != "4") return false;
      o.fourCollections = n == "4";
    } else {
      return false;
    }
  }
  return true;
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) {
    std::fprintf(stderr, "frame-gadget: open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  ::close(fd);
  if (n != ssize_t(size)) {
    std::fprintf(stderr, "frame-gadget: write %s: %s\n", path.c_str(), std::strerror(err));
    return false;
  }
  return true;
}

bool writeText(const std::string& path, const std::string& text) {
  return writeFile(path, text.data(), text.size());
}

bool makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "frame-gadget: mkdir %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

std::string hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFF);
  return text;
}

// The first (and in the rig only) device controller: dummy_udc.0.
std::string firstUdc() {
  std::string name;
  if (DIR* dir = ::opendir("/sys/class/udc")) {
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') {
        name = e->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return name;
}

int setup(const Options& o) {
  sim::FrameConfig cfg;
  cfg.release = o.release;
  const std::string g = kGadget;
  const std::string fn = g + "/functions/hid.frame";
  const std::string cfgDir = g + "/configs/c.1";
  bool ok = makeDir(g) && writeText(g + "/idVendor", hex4(cfg.vendorId)) &&
            writeText(g + "/idProduct", hex4(cfg.productId)) &&
            writeText(g + "/bcdDevice", hex4(cfg.release)) && writeText(g + "/bcdUSB", "0x0200") &&
            makeDir(g + "/strings/0x409") &&
            writeText(g + "/strings/0x409/manufacturer", "Tessaron rig") &&
            writeText(g + "/strings/0x409/product", "Simulated touch frame") &&
            writeText(g + "/strings/0x409/serialnumber", o.serial) && makeDir(fn) &&
            writeText(fn + "/protocol", "0") && writeText(fn + "/subclass", "0") &&
            writeText(fn + "/report_length", std::to_string(p::kReportSize)) &&
            (o.fourCollections
                 ? writeFile(fn + "/report_desc", kFourCollections, sizeof kFourCollections)
                 : writeFile(fn + "/report_desc", kReportDescriptor, sizeof kReportDescriptor)) &&
            makeDir(cfgDir) && makeDir(cfgDir + "/strings/0x409") &&
            writeText(cfgDir + "/strings/0x409/configuration", "frame") &&
            writeText(cfgDir + "/MaxPower", "100");
  if (ok && ::symlink(fn.c_str(), (cfgDir + "/hid.frame").c_str()) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "frame-gadget: link function: %s\n", std::strerror(errno));
    ok = false;
  }
  return ok ? 0 : 1;
}

int plug() {
  const std::string udc = firstUdc();
  if (udc.empty()) {
    std::fprintf(stderr, "frame-gadget: no USB device controller\n");
    return 1;
  }
  return writeText(std::string(kGadget) + "/UDC", udc) ? 0 : 1;
}

int unplug(bool abrupt) {
  const std::string udc = firstUdc();
  if (udc.empty()) return 1;
  // Dropping the pull-up first is what a cable pull looks like to the host;
  // unbinding while enumerated makes the host see the device vanish mid-use.
  if (!abrupt) writeText("/sys/class/udc/" + udc + "/soft_connect", "disconnect");
  return writeText(std::string(kGadget) + "/UDC", "\n") ? 0 : 1;
}

long long monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void logReport(std::FILE* log, const char* what, long long ns, const unsigned char* bytes) {
  std::fprintf(log, "%s %lld ", what, ns);
  for (std::size_t i = 0; i < p::kReportSize; ++i) std::fprintf(log, "%02x", bytes[i]);
  std::fputc('\n', log);
  std::fflush(log);
}

// The frame's side: one report in, the model's answers out, until killed.
// /dev/hidg0 comes and goes with the function's binding, so it is reopened.
int serve(const char* logPath, const Options& o) {
  std::FILE* log = std::fopen(logPath, "a");
  if (!log) {
    std::fprintf(stderr, "frame-gadget: %s: %s\n", logPath, std::strerror(errno));
    return 1;
  }
  // Arrival and send times go into the rig's latency figures (the checks
  // compare on the sender's own record): the frame must not wait behind the
  // link's threads to take a report.
  sched_param rt{};
  rt.sched_priority = 10;
  if (::sched_setscheduler(0, SCHED_FIFO, &rt) != 0)
    std::fprintf(stderr, "frame-gadget: no real-time priority: %s\n", std::strerror(errno));
  sim::FrameConfig cfg;
  cfg.release = o.release;
  cfg.touchDelay = std::chrono::milliseconds(o.touchDelayMs);
  sim::SimFrame frame(cfg);
  std::deque<p::Report> out;  // answers waiting for the interrupt-IN endpoint
  int fd = -1;
  for (;;) {
    if (fd < 0) {
      fd = ::open(kHidg, O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        ::usleep(20000);
        continue;
      }
    }
    while (auto r = frame.takeInput()) out.push_back(*r);
    pollfd pfd{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    const int n = ::poll(&pfd, 1, 10);
    if (n < 0 && errno != EINTR) return 1;
    if (n <= 0) continue;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      ::close(fd);
      fd = -1;
      continue;
    }
    bool progress = false;
    if (pfd.revents & POLLIN) {
      unsigned char buf[p::kReportSize] = {};
      const ssize_t got = ::read(fd, buf, sizeof buf);
      const long long at = monotonicNs();
      progress = got >= 0;
      if (got == ssize_t(sizeof buf)) {
        logReport(log, "rx", at, buf);
        frame.receive(p::fromBytes(buf));
      } else if (got >= 0) {
        std::fprintf(log, "short %lld %zd\n", at, got);
        std::fflush(log);
      } else if (errno != EAGAIN && errno != EINTR) {
        ::close(fd);
        fd = -1;
        continue;
      }
    }
    if ((pfd.revents & POLLOUT) && !out.empty()) {
      const ssize_t put = ::write(fd, out.front().data(), p::kReportSize);
      progress = progress || put >= 0;
      if (put == ssize_t(p::kReportSize)) {
        logReport(log, "tx", monotonicNs(), out.front().data());
        out.pop_front();
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        // The host went away with the answer in hand: it is lost, as on a cable pull.
        std::fprintf(log, "drop %lld %s\n", monotonicNs(), std::strerror(errno));
        std::fflush(log);
        out.pop_front();
        progress = true;
      }
    }
    // A real-time loop that makes no progress must not spin.
    if (!progress) ::usleep(1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  Options o;
  if (cmd == "setup" && parseOptions(argc, argv, 2, o)) return setup(o);
  if (cmd == "plug") return plug();
  if (cmd == "unplug") return unplug(argc > 2 && std::string(argv[2]) == "abrupt");
  if (cmd == "serve" && argc > 2 && parseOptions(argc, argv, 3, o)) return serve(argv[2], o);
  std::fprintf(stderr,
               "usage: frame-gadget setup [--release 0xNNNN] [--collections 1|4] | plug | unplug [abrupt]"
               " | serve LOG [--release 0xNNNN] [--touch-delay MS]\n");
  return 2;
}
