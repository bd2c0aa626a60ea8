// link-check: the device link against the real usbhid/hiddev driver, inside
// the rig's guest. The product's link core (LinkCore: 500 ms timer, hot-plug
// monitor, reader and writer, report router) runs as it is, driving itself,
// while the frame gadget plays the frame; the checks only watch its signals,
// the gadget's log and the node's own event stream. Results go to the
// console as lines for the host:
//   RIG CHECK <phase>.<name> PASS|FAIL <detail>
//   RIG FIGURE <phase>.<name> <value> <unit>
//   RIG DONE <phase> <failures>
//
//   link-check PHASE FRAME_LOG     (PHASE names the run: plain, udevd)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <linux/hiddev.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QThread>

#include "forwarding_kernel.h"
#include "frame_log.h"
#include "hid_ver.h"
#include "hiddev_kernel.h"
#include "link_core.h"
#include "linux_hid_adapter.h"
#include "readhotplug.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"
#include "tessaron/simframe/sim_frame.h"
#include "uevent_source.h"
#include "vlmutil.h"

namespace {

namespace p = tessaron::proto;
namespace sim = tessaron::sim;
using tessaron::link::HotplugEvent;

constexpr UCHAR kReportId03 = 252;
// Guards for waiting on the kernel under software emulation on a busy
// machine: generous, they only turn a hang into a failure.
constexpr int kStepGuardMs = 30000;

long long nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double ms(long long ns) { return double(ns) / 1e6; }

void say(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::fputs("RIG ", stdout);
  std::vprintf(fmt, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  va_end(args);
}

std::string hex(const p::Report& r, std::size_t count = 8) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < count && i < r.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", r[i]);
    s += b;
  }
  return s;
}

// Ends the process with a failure line when a step blocks for too long (a
// reader that never stops, an ioctl that never returns): a hang must show
// up as a failure with its step's name, not as the host's time-out.
class Watchdog {
 public:
  Watchdog() : thread_([this] { loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void arm(const std::string& step, int guardMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    cv_.notify_all();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!step_.empty() && std::chrono::steady_clock::now() > deadline_) {
        say("CHECK %s FAIL hung: no progress for the whole guard", step_.c_str());
        std::_Exit(3);
      }
      cv_.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string step_;
  std::chrono::steady_clock::time_point deadline_{};
  bool quit_ = false;
  std::thread thread_;
};

// Runs the GUI thread's event loop until `done` holds or the guard passes.
bool waitUntil(const std::function<bool()>& done, int guardMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > guardMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// Lets queued signals and timers run for a while.
void settle(int guardMs) {
  waitUntil([] { return false; }, guardMs);
}

bool gadget(const QStringList& args) { return QProcess::execute("frame-gadget", args) == 0; }

// ---- every device event of the gadget, as a second listener hears it --------------

struct Uevent {
  bool fromDeviceManager = false;  // "libudev" re-broadcast (group 2), else the kernel's own
  std::string action, devtype, subsystem;
  bool hasVendorProperty = false;  // ID_VENDOR_ID=<family vendor>
  HotplugEvent parsed = HotplugEvent::None;
};

class UeventRecorder {
 public:
  UeventRecorder() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = 1 | 2;  // the kernel's events and the device manager's
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
  }
  ~UeventRecorder() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  const std::vector<Uevent>& events() const { return events_; }

 private:
  void drain() {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      const std::size_t len = std::size_t(n);
      std::vector<std::string> texts;
      for (std::size_t at = 0; at < len;) {
        const std::size_t end = std::find(buf + at, buf + len, '\0') - buf;
        texts.emplace_back(buf + at, end - at);
        at = end + 1;
      }
      Uevent e;
      e.fromDeviceManager = len >= 8 && std::memcmp(buf, "libudev", 8) == 0;
      bool gadgetDevice = false;
      char vendorText[32];
      std::snprintf(vendorText, sizeof vendorText, "ID_VENDOR_ID=%04x", p::kFamilyVendorId);
      // The property block of a re-broadcast may follow binary header bytes:
      // look for the keys anywhere in a text, as a person reading it would.
      for (const std::string& t : texts) {
        auto value = [&t](const char* key) -> std::optional<std::string> {
          const std::size_t at = t.find(key);
          if (at == std::string::npos) return std::nullopt;
          return t.substr(at + std::strlen(key));
        };
        if (auto v = value("ACTION=")) e.action = *v;
        if (auto v = value("DEVTYPE=")) e.devtype = *v;
        if (auto v = value("SUBSYSTEM=")) e.subsystem = *v;
        if (auto v = value("DEVPATH=")) gadgetDevice = gadgetDevice || v->find("dummy_hcd") != std::string::npos;
        if (t.find(vendorText) != std::string::npos) e.hasVendorProperty = true;
      }
      if (!gadgetDevice) continue;
      e.parsed = tessaron::link::parseUevent(buf, std::min<std::size_t>(len, tessaron::link::kUeventBufferSize),
                                             p::kFamilyVendorId);
      events_.push_back(e);
    }
  }
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<Uevent> events_;
};

// ---- the sender's own record ----------------------------------------------------------

// The real kernel, noting the time of each output report the link hands it.
// The send spacing is checked on these: the gadget's arrival times are taken
// by another process, which a busy machine can hold back and so bunch up.
class SenderClockKernel : public tessaron::test::ForwardingKernel {
 public:
  SenderClockKernel() : ForwardingKernel(tessaron::link::systemHiddevKernel()) {}
  int ioctl(int fd, unsigned long request, void* arg) override {
    const bool output =
        request == HIDIOCSREPORT && static_cast<const hiddev_report_info*>(arg)->report_type == HID_REPORT_TYPE_OUTPUT;
    const long long at = nowNs();
    const int rc = ForwardingKernel::ioctl(fd, request, arg);
    if (output && rc == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      sends_.push_back(at);
    }
    return rc;
  }

  // When each output report since `from` went to the kernel, in order.
  std::vector<long long> sendsSince(long long from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<long long> out;
    for (long long at : sends_)
      if (at >= from) out.push_back(at);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<long long> sends_;
};

SenderClockKernel& senderClockKernel() {
  static SenderClockKernel kernel;
  return kernel;
}

// ---- the product's link core, and what it does --------------------------------------

class Observed : public QObject {
 public:
  struct Copy {
    long long ns = 0;
    p::Report report{};
  };

  Observed()
      : core(senderClockKernel(), tessaron::link::makeNetlinkUeventSource()) {
    // Counted after the core's own handling of each notice.
    connect(&core, &LinkCore::deviceAdded, this, [this] { ++adds; });
    connect(&core, &LinkCore::deviceRemoved, this, [this] { ++removes; });
    // The advanced user settings answer a new link with the stored touch settings.
    connect(&core, &LinkCore::USBConnect, this, [this] { write(p::encodeTouchSettings(p::TouchSettings{})); });
    connect(&core, &LinkCore::commandTaken, this,
            [this](const UCHAR* c) { sent.push_back({nowNs(), p::fromBytes(c)}); });
    connect(&core, &LinkCore::Recv03, this, [this](UCHAR* r) { copy(r); });
    connect(&core, &LinkCore::stateChanged, this, [this] { state(); });
    core.start();
  }

  void write(const p::Report& command) {
    UCHAR buf[64];
    p::toBytes(command, buf);
    core.OnWrite03(buf);
  }

  // The hiddev node the link holds open, from this process's descriptor table.
  std::string openNode() const {
    const QDir fds("/proc/self/fd");
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
      if (name.toInt() == probeFd) continue;
      const QString target = QFileInfo(fds.filePath(name)).symLinkTarget();
      if (target.contains("hiddev")) return target.toStdString();
    }
    return {};
  }

  LinkCore core;
  int adds = 0, removes = 0, links = 0, unlinks = 0;
  long deliveries = 0;
  std::vector<Copy> delivered;  // in the current link
  int wrongIdentities = 0;      // A3 80 copies that decoded to another record
  std::vector<Copy> sent;
  std::optional<long long> identityAt;  // first A3 80 delivered in this link
  p::Report identityReport{};
  std::string openedNode;
  int probeFd = -1;  // the checks' own descriptor, not the link's

 private:
  void copy(UCHAR* r) {
    const long long at = nowNs();
    ++deliveries;
    const p::Report report = p::fromBytes(r);
    delivered.push_back({at, report});
    if (auto id = p::decodeIdentity(report)) {
      if (!(*id == sim::FrameConfig{}.identity)) ++wrongIdentities;
      if (!identityAt) {
        identityAt = at;
        identityReport = report;
      }
    }
  }
  void state() {
    if (core.linked() == wasLinked) return;
    wasLinked = core.linked();
    if (wasLinked) {
      ++links;
      openedNode = openNode();
      identityAt.reset();
      delivered.clear();
      wrongIdentities = 0;
    } else {
      ++unlinks;
    }
  }
  bool wasLinked = false;
};

// ---- the report read as it was: usage by usage, for the figures beside ------------

class WalkThread : public QThread {
 public:
  bool open() { return adapter.DoFindDev("col03", true); }
  std::vector<Observed::Copy> copies() {
    QMutexLocker lock(&mutex);
    return copies_;
  }
  ~WalkThread() override {
    requestInterruption();
    wait();
    adapter.CloseDevice();
  }

 protected:
  void run() override {
    while (!isInterruptionRequested()) {
      UCHAR buf[64];
      adapter.ReadReport(kReportId03, buf);
      const Observed::Copy c{nowNs(), p::fromBytes(buf)};
      {
        QMutexLocker lock(&mutex);
        copies_.push_back(c);
      }
      QThread::msleep(3);
    }
  }

 private:
  HID_AdpterPacket::OP_HID_Adapter adapter;
  QMutex mutex;
  std::vector<Observed::Copy> copies_;
};

// ---- the node's own event stream, with plain system calls --------------------------

// A second reader of the node: what the real kernel queues for each report
// and how the node answers once the device is gone. The simulated kernel
// models exactly this.
class EventProbe {
 public:
  explicit EventProbe(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
    if (fd_ >= 0 && ::ioctl(fd_, HIDIOCSFLAG, &flags) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~EventProbe() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Reads what is queued; the errno of the read that ended it.
  int drain() {
    hiddev_usage_ref batch[128];
    for (;;) {
      const ssize_t n = ::read(fd_, batch, sizeof batch);
      if (n <= 0) return n < 0 ? errno : 0;
      events_.insert(events_.end(), batch, batch + std::size_t(n) / sizeof batch[0]);
    }
  }
  // The reports the events describe: a report event, then its 63 usages in
  // order, each with its value. Anything else counts as malformed.
  std::vector<p::Report> reports(int& malformed) const {
    std::vector<p::Report> out;
    malformed = 0;
    for (std::size_t i = 0; i < events_.size();) {
      const hiddev_usage_ref& e = events_[i];
      if (e.field_index != HID_FIELD_INDEX_NONE || e.report_id != p::kReportId) {
        ++malformed;
        ++i;
        continue;
      }
      p::Report r{};
      r[0] = p::kReportId;
      std::size_t k = 0;
      for (; k < 63 && i + 1 + k < events_.size(); ++k) {
        const hiddev_usage_ref& u = events_[i + 1 + k];
        if (u.field_index != 0 || u.usage_index != k || u.report_type != HID_REPORT_TYPE_INPUT) break;
        r[k + 1] = std::uint8_t(u.value);
      }
      if (k == 63) out.push_back(r);
      else ++malformed;
      i += 1 + k;
    }
    return out;
  }

 private:
  int fd_ = -1;
  std::vector<hiddev_usage_ref> events_;
};

// ---- the checks --------------------------------------------------------------------

class Run {
 public:
  Run(std::string phase, std::string logPath, Watchdog& dog)
      : phase_(std::move(phase)), log_(std::move(logPath)), dog_(dog) {}

  int failures() const { return failures_; }

  void check(const std::string& name, bool ok, const std::string& detail) {
    say("CHECK %s.%s %s %s", phase_.c_str(), name.c_str(), ok ? "PASS" : "FAIL", detail.c_str());
    if (!ok) ++failures_;
  }
  void figure(const std::string& name, double value, const std::string& unit) {
    say("FIGURE %s.%s %.1f %s", phase_.c_str(), name.c_str(), value, unit.c_str());
  }
  void step(const std::string& name) { dog_.arm(phase_ + "." + name, kStepGuardMs + 15000); }
  // Waits in the event loop; the watchdog covers calls that block the loop.
  bool waitFor(const std::string& name, const std::function<bool()>& done) {
    step(name);
    return waitUntil(done, kStepGuardMs);
  }

  void all() {
    // The evidence listener binds first and so takes the process ID as its
    // port, as a device-manager monitor opened by a library would: the
    // hot-plug monitor must still hear every event.
    UeventRecorder uevents;
    Observed conn;
    check("uevent-listener", uevents.ok(), "second netlink listener for the evidence");
    settle(300);  // the monitor's thread is listening before the first plug-in
    check("no-frame-yet", !conn.core.linked(), "nothing linked before the gadget is bound");

    cycle(conn, 1, false);
    cycle(conn, 2, true);
    cycle(conn, 3, false);
    events(uevents);

    step("shutdown");
    check("delivered-reports", conn.deliveries > 0, std::to_string(conn.deliveries) + " reports delivered");
  }

 private:
  // One plug-in, link, traffic and unplug. The second cycle pulls the frame
  // without the clean disconnect, while the reader waits on the node; the
  // third pulls it while a command is being sent.
  void cycle(Observed& conn, int n, bool abrupt) {
    const std::string c = "cycle" + std::to_string(n);
    const long long cycleAt = nowNs();
    const sim::FrameConfig cfg;
    log_.mark();
    const int addsBefore = conn.adds, linksBefore = conn.links;
    conn.sent.clear();

    step(c + ".plug");
    const long long plugAt = nowNs();
    check(c + ".plug", gadget({"plug"}), "gadget bound to the dummy UDC");
    const bool added = waitFor(c + ".hotplug-add", [&] { return conn.adds > addsBefore; });
    check(c + ".hotplug-add", added, "DeviceAdd after binding the gadget");
    const bool linked = waitFor(c + ".link", [&] { return conn.links > linksBefore && conn.core.linked(); });
    check(c + ".link", linked, "linked through DoFindDev(\"col03\", true)");
    if (!linked) return;
    figure(c + ".plug-to-link", ms(nowNs() - plugAt), "ms");

    char ids[160];
    std::snprintf(ids, sizeof ids, "node %s, VID 0x%04X PID 0x%04X release 0x%04X", conn.openedNode.c_str(),
                  unsigned(hidver.VendorID), unsigned(hidver.ProductID), unsigned(hidver.VersionNumber));
    check(c + ".find", conn.openedNode == "/dev/usb/hiddev0" && hidver.VendorID == p::kFamilyVendorId &&
                           hidver.ProductID == cfg.productId && hidver.VersionNumber == cfg.release,
          ids);
    // The vendor as the link reads it for a node it may not open: from sysfs.
    const int sysfsVendor = senderClockKernel().usbVendor(conn.openedNode.c_str());
    check(c + ".sysfs-vendor", sysfsVendor == p::kFamilyVendorId,
          "sysfs names vendor " + (sysfsVendor < 0 ? std::string("none: ") + std::strerror(errno)
                                                   : std::to_string(sysfsVendor)) + " for " + conn.openedNode);
    EventProbe probe(conn.openedNode);
    conn.probeFd = probe.fd();
    check(c + ".event-probe", probe.fd() >= 0, "a second descriptor takes report and usage events");

    const bool answered = waitFor(c + ".identity", [&] { return conn.identityAt.has_value(); });
    const auto id = p::decodeIdentity(conn.identityReport);
    check(c + ".identity",
          answered && conn.identityReport[0] == p::kReportId && id && *id == cfg.identity &&
              hidver.CHECKSUM == cfg.identity.checksum,
          answered ? "A3 80 delivered and decoded: " + hex(conn.identityReport, 18) : "no A3 80 delivered");

    std::unique_ptr<WalkThread> walk;
    // The commands written from here on, after the probe opened.
    std::vector<p::Report> afterProbe;
    auto send = [&](const p::Report& command) {
      conn.write(command);
      afterProbe.push_back(command);
      afterProbe.back()[0] = p::kReportId;  // as the frame receives it
    };
    if (n == 1) {
      // The usage-by-usage read on its own descriptor beside the reader, for
      // the figures of before.
      walk = std::make_unique<WalkThread>();
      check(c + ".walk-opens", walk->open(), "a second adapter for the old read");
      walk->start();
      settle(200);
      step(c + ".burst");
      // A burst from one sender: queued in order, each leaves 50 ms after the last.
      p::AdcSettings highBytes{0xFF80, 0x80FF, 0x7FFF, 0x0080, 0xFFFF, 0x8000};
      send(p::encodeAdcWrite(highBytes));
      send(p::encodeAdcRead());
      send(p::encodeRotationQuery());
      send(p::encodeModelQuery());
      // Replies that replace each other faster than one usage-by-usage read takes.
      for (std::uint16_t light = 0; light < 8; ++light) send(p::encodeLightQuery(p::kAxisX, light));
    } else {
      // The link's own queries may all be answered before the probe opened
      // its descriptor: one more after it, so the probe has a report to hear.
      send(p::encodeRotationQuery());
    }
    // Every command has reached the frame: the queue is empty and the last
    // one written is the last the frame read.
    waitFor(c + ".wire", [&] {
      const std::vector<Wire> rx = log_.received();
      return conn.core.queuedCommands() == 0 && rx.size() >= afterProbe.size() && rx.back().bytes == afterProbe.back();
    });
    settle(400);  // the last replies are read
    // Which of the frame's reports the probe must hear: each one the frame
    // wrote after reading the first command written since the probe opened,
    // as that report reached the host after the descriptor existed. Of the
    // reports before, the probe hears those the host took after it opened:
    // the gadget's write returns before the host has the report, so the log's
    // times cannot tell which. What the probe heard must therefore be the
    // frame's reports from some point on, whole and in order, starting no
    // later than the first it must hear. Compared once the gadget's log has
    // caught up with the kernel's queue (a real loss or duplicate stays
    // unequal, and fails below after the guard).
    int malformed = 0;
    std::vector<p::Report> heard, txs;
    std::size_t mustHear = 0;
    waitFor(c + ".frame-log", [&] {
      probe.drain();
      heard = probe.reports(malformed);
      const std::vector<Wire> all = log_.since();
      std::size_t commands = 0;
      for (const Wire& w : all) commands += w.toFrame ? 1 : 0;
      const std::size_t firstAfter = commands - std::min(commands, afterProbe.size());
      std::vector<p::Report> frame;
      std::size_t seen = 0, must = std::string::npos;
      for (const Wire& w : all) {
        if (w.toFrame) {
          ++seen;
          continue;
        }
        if (must == std::string::npos && seen > firstAfter) must = frame.size();
        frame.push_back(w.bytes);
      }
      if (must == std::string::npos) must = frame.size();
      mustHear = frame.size() - must;
      // The suffix of the frame's reports as long as what was heard, when
      // that is long enough to hold every report that must be heard.
      const std::size_t from = heard.size() <= frame.size() ? frame.size() - heard.size() : 0;
      txs.assign(frame.begin() + std::ptrdiff_t(std::min(from, must)), frame.end());
      return heard == txs;
    });
    if (walk) walk->requestInterruption();
    wire(c, conn, cycleAt);

    std::vector<p::Report> sentByFrame{p::Report{}};
    sentByFrame[0][0] = p::kReportId;  // before the first reply the values are zeros
    for (const Wire& w : log_.since())
      if (!w.toFrame) sentByFrame.push_back(w.bytes);
    const int mixedCopies = mixed(c + ".", conn.delivered, sentByFrame);
    check(c + ".whole-copies", mixedCopies == 0,
          std::to_string(mixedCopies) + " of " + std::to_string(conn.delivered.size()) +
              " copies differ from every report the frame sent");
    figure(c + ".wrong-identities", conn.wrongIdentities, "copies");
    latencies(c + ".reply-latency", conn.delivered);
    if (conn.delivered.size() > 1)
      figure(c + ".copies-per-second",
             double(conn.delivered.size() - 1) * 1e9 / double(conn.delivered.back().ns - conn.delivered.front().ns),
             "1/s");
    if (walk) {
      walk->wait();
      const auto copies = walk->copies();
      mixed(c + ".walk-", copies, sentByFrame);
      latencies(c + ".walk-reply-latency", copies);
      if (copies.size() > 1)
        figure(c + ".walk-copies-per-second",
               double(copies.size() - 1) * 1e9 / double(copies.back().ns - copies.front().ns), "1/s");
      walk.reset();
    }

    // What the real kernel queued for each report the frame sent.
    check(c + ".kernel-events", malformed == 0 && mustHear > 0 && heard == txs,
          std::to_string(heard.size()) + " reports as a report event and 63 usage events in order, " +
              std::to_string(txs.size()) + " sent by the frame (" + std::to_string(mustHear) +
              " after the probe's first command), " + std::to_string(malformed) + " malformed");

    step(c + ".unplug");
    const int removesBefore = conn.removes, unlinksBefore = conn.unlinks;
    // The third cycle pulls the frame during a send: the writer waits 50 ms
    // before it sends, and the frame is gone by then.
    if (n == 3) conn.write(p::encodeRotationQuery());
    const long long unplugAt = nowNs();
    check(c + ".unplug", gadget(abrupt ? QStringList{"unplug", "abrupt"} : QStringList{"unplug"}),
          abrupt ? "gadget unbound while enumerated" : "pull-up dropped, then gadget unbound");
    const bool unlinked = waitFor(c + ".unlink", [&] {
      return conn.unlinks > unlinksBefore && !conn.core.linked() && conn.openNode().empty();
    });
    check(c + ".unlink", unlinked, unlinked ? "reader stopped, node closed" : "still linked");
    if (unlinked) figure(c + ".unplug-to-unlink", ms(nowNs() - unplugAt), "ms");
    const bool removed = waitFor(c + ".hotplug-remove", [&] { return conn.removes > removesBefore; });
    check(c + ".hotplug-remove", removed, "DeviceRemove after the unplug");

    // How the real node answers once its device is gone.
    const int readErr = probe.drain();
    pollfd pfd{probe.fd(), POLLIN, 0};
    const int polled = ::poll(&pfd, 1, 0);
    hiddev_devinfo info{};
    const int ioctlRc = ::ioctl(probe.fd(), HIDIOCGDEVINFO, &info);
    const int ioctlErr = errno;
    char gone[160];
    std::snprintf(gone, sizeof gone, "read: %s; poll: %d revents 0x%x; ioctl: %s", std::strerror(readErr), polled,
                  unsigned(pfd.revents), ioctlRc < 0 ? std::strerror(ioctlErr) : "succeeded");
    check(c + ".kernel-gone",
          readErr == EIO && polled == 1 && (pfd.revents & (POLLERR | POLLHUP)) == (POLLERR | POLLHUP) &&
              !(pfd.revents & POLLIN) && ioctlRc < 0 && ioctlErr == ENODEV,
          gone);
    conn.probeFd = -1;

    // The node stays away: the timer must not link a frame that is gone.
    settle(1200);
    check(c + ".stays-unlinked", !conn.core.linked(), "no link while the gadget is unbound");
  }

  // The commands as the gadget received them: each one, byte for byte, in
  // order; sent at least 50 ms after the one before, by the sender's own
  // clock (since `cycleAt`); and the reply's way back.
  void wire(const std::string& c, const Observed& conn, long long cycleAt) {
    const std::vector<Wire> all = log_.since();
    std::vector<Wire> rx;
    for (const Wire& w : all)
      if (w.toFrame) rx.push_back(w);
    bool exact = rx.size() == conn.sent.size();
    std::string detail = std::to_string(conn.sent.size()) + " sent, " + std::to_string(rx.size()) + " received";
    for (std::size_t i = 0; exact && i < rx.size(); ++i) {
      p::Report want = conn.sent[i].report;
      want[0] = p::kReportId;  // the kernel puts the report ID in front
      if (rx[i].bytes != want) {
        exact = false;
        detail += "; #" + std::to_string(i) + " arrived as " + hex(rx[i].bytes, 16) + " for " + hex(want, 16);
      }
    }
    check(c + ".commands-exact", exact, detail);

    auto smallestGap = [](const std::vector<long long>& times) {
      long long minGap = -1;
      for (std::size_t i = 1; i < times.size(); ++i) {
        const long long gap = times[i] - times[i - 1];
        minGap = minGap < 0 ? gap : std::min(minGap, gap);
      }
      return minGap;
    };
    const std::vector<long long> sends = senderClockKernel().sendsSince(cycleAt);
    if (sends.size() >= 2) {
      const long long minGap = smallestGap(sends);
      char text[96];
      std::snprintf(text, sizeof text, "%zu sent, smallest gap between two sends %.1f ms", sends.size(), ms(minGap));
      check(c + ".spacing", minGap >= 50'000'000LL, text);
      figure(c + ".send-spacing", ms(minGap), "ms");
    }
    // The same gaps as the gadget took the reports: for the figures only.
    std::vector<long long> arrivals;
    for (const Wire& w : rx) arrivals.push_back(w.ns);
    if (arrivals.size() >= 2) figure(c + ".arrival-spacing", ms(smallestGap(arrivals)), "ms");
    // From Write03 to the gadget: the writer's 50 ms head start and the 63 usage ioctls.
    if (!rx.empty() && !conn.sent.empty()) figure(c + ".handover-to-gadget", ms(rx[0].ns - conn.sent[0].ns), "ms");

    // The frame's reply: from its interrupt-IN write to the reader's delivery.
    long long queryAt = -1, replyAt = -1;
    for (const Wire& w : all) {
      if (w.toFrame && w.bytes[1] == 0xA3 && w.bytes[2] == 0x00 && queryAt < 0) queryAt = w.ns;
      if (!w.toFrame && queryAt >= 0 && w.bytes[1] == 0xA3 && w.bytes[2] == 0x80 && replyAt < 0) replyAt = w.ns;
    }
    const bool seen = replyAt >= 0 && conn.identityAt;
    check(c + ".reply-on-wire", seen, seen ? "A3 80 written by the frame after A3 00 arrived" : "no A3 80 on the wire");
    if (seen) figure(c + ".query-round-trip", ms(*conn.identityAt - queryAt), "ms");
  }

  // Copies that equal no report the frame sent: two replies mixed in one.
  int mixed(const std::string& prefix, const std::vector<Observed::Copy>& copies,
            const std::vector<p::Report>& sentByFrame) {
    int count = 0;
    for (const Observed::Copy& copy : copies) {
      if (std::find(sentByFrame.begin(), sentByFrame.end(), copy.report) != sentByFrame.end()) continue;
      if (count++ == 0) say("MIXED %s.%s %s", phase_.c_str(), prefix.c_str(), hex(copy.report, 24).c_str());
    }
    figure(prefix + "mixed-copies", count, "copies");
    figure(prefix + "delivered-copies", double(copies.size()), "copies");
    return count;
  }

  // From each report the frame wrote to the first copy of it taken after.
  void latencies(const std::string& name, const std::vector<Observed::Copy>& copies) {
    for (const Wire& w : log_.since()) {
      if (w.toFrame) continue;
      for (const Observed::Copy& copy : copies) {
        if (copy.ns < w.ns || copy.report != w.bytes) continue;
        figure(name, ms(copy.ns - w.ns), "ms");
        break;
      }
    }
  }

  // The removal mend: whatever the device manager re-broadcasts on removal,
  // the monitor must still see the family in it.
  void events(const UeventRecorder& rec) {
    int kernelRemoves = 0, kernelRemovesParsed = 0, dmAdds = 0, dmAddsWithVendor = 0, dmRemoves = 0,
        dmRemovesWithVendor = 0, dmRemovesParsed = 0;
    for (const Uevent& e : rec.events()) {
      if (e.subsystem != "usb" || e.devtype != "usb_device") continue;
      if (!e.fromDeviceManager && e.action == "remove") {
        ++kernelRemoves;
        kernelRemovesParsed += e.parsed == HotplugEvent::Remove;
      }
      if (e.fromDeviceManager && e.action == "add") {
        ++dmAdds;
        dmAddsWithVendor += e.hasVendorProperty;
      }
      if (e.fromDeviceManager && e.action == "remove") {
        ++dmRemoves;
        dmRemovesWithVendor += e.hasVendorProperty;
        dmRemovesParsed += e.parsed == HotplugEvent::Remove;
      }
    }
    say("EVENTS %s kernel-removes %d (%d seen as removal) manager-adds %d (%d with ID_VENDOR_ID) "
        "manager-removes %d (%d with ID_VENDOR_ID, %d seen as removal)",
        phase_.c_str(), kernelRemoves, kernelRemovesParsed, dmAdds, dmAddsWithVendor, dmRemoves, dmRemovesWithVendor,
        dmRemovesParsed);
    check("kernel-removals", kernelRemoves == 3 && kernelRemovesParsed == kernelRemoves,
          "the kernel's remove events of the frame count as removals");
    if (phase_ == "udevd") {
      check("manager-removals", dmRemoves == 3 && dmRemovesParsed == dmRemoves,
            "the device manager's removal re-broadcasts count as removals");
      check("manager-adds", dmAdds == 3, "the device manager re-broadcast each plug-in");
    } else {
      check("no-manager", dmAdds == 0 && dmRemoves == 0, "no device manager running");
    }
  }

  std::string phase_;
  FrameLog log_;
  Watchdog& dog_;
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: link-check PHASE FRAME_LOG\n");
    return 2;
  }
  Watchdog dog;
  Run run(argv[1], argv[2], dog);
  run.all();
  say("DONE %s %d", argv[1], run.failures());
  return run.failures() == 0 ? 0 : 1;
}
