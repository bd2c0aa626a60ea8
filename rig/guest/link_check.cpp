// link-check: the device link against the real usbhid/hiddev driver, inside
// the rig's guest. It links and unlinks the way the main window does (500 ms
// timer, hot-plug signals, serialised writes, report router) with the
// production adapter, threads and hot-plug monitor, while the frame gadget
// plays the frame. Results go to the console as lines for the host:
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

#include <linux/netlink.h>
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

#include "linux_hid_adapter.h"
#include "readhotplug.h"
#include "readreportthread.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"
#include "tessaron/simframe/sim_frame.h"
#include "vlmutil.h"
#include "writereportthread.h"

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

// ---- what the frame gadget saw ---------------------------------------------------

struct Wire {
  bool toFrame = false;  // rx: an output report that reached the gadget
  long long ns = 0;
  p::Report bytes{};
};

class FrameLog {
 public:
  explicit FrameLog(std::string path) : path_(std::move(path)) { mark(); }
  // Later reads only see what came after this point.
  void mark() { offset_ = QFileInfo(QString::fromStdString(path_)).size(); }
  std::vector<Wire> since() const {
    std::vector<Wire> out;
    std::ifstream in(path_);
    in.seekg(offset_);
    std::string kind, digits;
    long long ns = 0;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      if (!(fields >> kind >> ns >> digits) || (kind != "rx" && kind != "tx") || digits.size() != 128) continue;
      Wire w;
      w.toFrame = kind == "rx";
      w.ns = ns;
      for (std::size_t i = 0; i < p::kReportSize; ++i) w.bytes[i] = std::uint8_t(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
      out.push_back(w);
    }
    return out;
  }
  std::vector<Wire> received() const {
    std::vector<Wire> all = since(), rx;
    for (const Wire& w : all)
      if (w.toFrame) rx.push_back(w);
    return rx;
  }

 private:
  std::string path_;
  std::streamoff offset_ = 0;
};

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

// ---- the connection manager, as the main window runs it ----------------------------

class Connection : public QObject {
 public:
  struct Sent {
    long long ns = 0;
    p::Report report{};
  };

  Connection() : readThread03(RecvBuf03), writeThread03(SendBuf03) {
    connect(&readThread03, &ReadReportThread::ReadOver, this, [this](QChar c) { OnRecv03(c); });
    hotplugThread = std::make_unique<ReadHotplugThread>();
    connect(hotplugThread.get(), &ReadHotplugThread::DeviceAdd, this, [this] {
      ++adds;
      CheckUSBDevCon();
    });
    connect(hotplugThread.get(), &ReadHotplugThread::DeviceRemove, this, [this] {
      ++removes;
      CheckUSBDevRem(true);
    });
    connect(&timer, &QTimer::timeout, this, [this] { CheckUSBDevCon(); });
    timer.start(500);
    hotplugThread->start();
    CheckUSBDevCon();
  }

  ~Connection() override {
    timer.stop();
    hotplugThread->stop();
    CheckUSBDevRem(true);
  }

  bool CheckUSBDevCon() {
    if (connect_sta == 1) return false;
    if (!HID_Util03.DoFindDev("col03", true)) return false;
    if (!HID_Util03.IsDevOpened()) return false;
    openedNode = openHiddevNode();
    readThread03.setHIDAdapter(&HID_Util03, kReportId03);
    readThread03.start();
    writeThread03.setHIDAdapter(&HID_Util03, kReportId03);
    connect_sta = 1;
    ++links;
    identityAt.reset();
    linkDeliveries = 0;
    delivered.clear();
    wrongIdentities = 0;
    // USBConnect: the advanced user settings send the stored touch settings first.
    Write03(p::encodeTouchSettings(p::TouchSettings{}));
    GetHIDver();
    return true;
  }

  void CheckUSBDevRem(bool force) {
    if (connect_sta != 1) return;
    if (HID_Util03.DoFindDev("col03", false) && !force) return;
    readThread03.stop();
    writeThread03.wait();
    HID_Util03.CloseDevice();
    connect_sta = 2;
    ++unlinks;
  }

  void GetHIDver() {
    HID_Util03.GetVersion();
    if (hidver.VersionNumber > 0x2FFF) {
      Write03(p::encodeIdentityQuery());
    } else {
      hidver.SVNNUM = hidver.CHECKSUM = hidver.P_FID = hidver.P_DATE = hidver.P_NUM = 0;
    }
  }

  // OnWrite03: one command at a time, each after the previous one has left.
  void Write03(const p::Report& command) {
    QMutexLocker lock(&mutexWrite03);
    if (connect_sta != 1) return;
    writeThread03.wait();
    UCHAR buf[64];
    p::toBytes(command, buf);
    VLMUTIL::Buf_util::CopyBuf(buf, SendBuf03, 64);
    sent.push_back({nowNs(), command});
    writeThread03.start();
  }

  void OnRecv03(QChar hidStatus) {
    if (!readThread03.deliver()) return;
    const long long at = nowNs();
    ++deliveries;
    if (linkDeliveries++ == 0) firstDeliveryNs = at;
    lastDeliveryNs = at;
    delivered.push_back(p::fromBytes(RecvBuf03));
    if (hidStatus.unicode() != 1) return;
    if (RecvBuf03[0] != 0xFC) {
      ++foreignDeliveries;
      return;
    }
    DoRecv03(at);
  }

  void DoRecv03(long long at) {
    if (connect_sta != 1) return;
    const p::Report r = p::fromBytes(RecvBuf03);
    if (auto id = p::decodeIdentity(r)) {
      hidver.SVNNUM = id->svn;
      hidver.CHECKSUM = id->checksum;
      hidver.P_FID = id->fid;
      hidver.P_DATE = id->date;
      hidver.P_NUM = id->num;
      if (!(*id == sim::FrameConfig{}.identity)) ++wrongIdentities;
      if (!identityAt) {
        identityAt = at;
        identityReport = r;
      }
    }
  }

  // The hiddev node this process holds open, from its descriptor table.
  static std::string openHiddevNode() {
    const QDir fds("/proc/self/fd");
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
      const QString target = QFileInfo(fds.filePath(name)).symLinkTarget();
      if (target.contains("hiddev")) return target.toStdString();
    }
    return {};
  }

  HID_AdpterPacket::OP_HID_Adapter HID_Util03;
  UCHAR RecvBuf03[64] = {};
  UCHAR SendBuf03[64] = {};
  ReadReportThread readThread03;
  writereportthread writeThread03;
  std::unique_ptr<ReadHotplugThread> hotplugThread;
  QTimer timer;
  QMutex mutexWrite03;
  int connect_sta = 2;

  int adds = 0, removes = 0, links = 0, unlinks = 0;
  long deliveries = 0, foreignDeliveries = 0;
  long linkDeliveries = 0;  // in the current link
  long long firstDeliveryNs = 0, lastDeliveryNs = 0;
  std::vector<p::Report> delivered;  // in the current link
  int wrongIdentities = 0;           // A3 80 copies that decoded to another record
  std::vector<Sent> sent;
  std::optional<long long> identityAt;  // first A3 80 delivered in this link
  p::Report identityReport{};
  std::string openedNode;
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
    Connection conn;
    check("uevent-listener", uevents.ok(), "second netlink listener for the evidence");
    settle(300);  // the monitor's thread is listening before the first plug-in
    check("no-frame-yet", conn.connect_sta == 2, "nothing linked before the gadget is bound");

    cycle(conn, 1, false);
    cycle(conn, 2, true);
    cycle(conn, 3, false);
    events(uevents);

    step("shutdown");
    check("delivered-reports", conn.foreignDeliveries == 0,
          std::to_string(conn.deliveries) + " reports delivered, " + std::to_string(conn.foreignDeliveries) +
              " without 0xFC in byte 0");
  }

 private:
  // One plug-in, link, traffic and unplug. The second cycle pulls the frame
  // without the clean disconnect, while the reader is polling.
  void cycle(Connection& conn, int n, bool abrupt) {
    const std::string c = "cycle" + std::to_string(n);
    const sim::FrameConfig cfg;
    log_.mark();
    const int addsBefore = conn.adds, linksBefore = conn.links;
    conn.sent.clear();

    step(c + ".plug");
    const long long plugAt = nowNs();
    check(c + ".plug", gadget({"plug"}), "gadget bound to the dummy UDC");
    const bool added = waitFor(c + ".hotplug-add", [&] { return conn.adds > addsBefore; });
    check(c + ".hotplug-add", added, "DeviceAdd after binding the gadget");
    const bool linked = waitFor(c + ".link", [&] { return conn.links > linksBefore && conn.connect_sta == 1; });
    check(c + ".link", linked, "linked through DoFindDev(\"col03\", true)");
    if (!linked) return;
    figure(c + ".plug-to-link", ms(nowNs() - plugAt), "ms");

    char ids[160];
    std::snprintf(ids, sizeof ids, "node %s, VID 0x%04X PID 0x%04X release 0x%04X", conn.openedNode.c_str(),
                  unsigned(hidver.VendorID), unsigned(hidver.ProductID), unsigned(hidver.VersionNumber));
    check(c + ".find", conn.openedNode == "/dev/usb/hiddev0" && hidver.VendorID == p::kFamilyVendorId &&
                           hidver.ProductID == cfg.productId && hidver.VersionNumber == cfg.release,
          ids);

    const bool answered = waitFor(c + ".identity", [&] { return conn.identityAt.has_value(); });
    const auto id = p::decodeIdentity(conn.identityReport);
    check(c + ".identity", answered && conn.identityReport[0] == p::kReportId && id && *id == cfg.identity,
          answered ? "A3 80 delivered: " + hex(conn.identityReport, 18) : "no A3 80 delivered");

    if (n == 1) {
      // A burst from one sender: it is held in Write03 until each one has left.
      step(c + ".burst");
      p::AdcSettings highBytes{0xFF80, 0x80FF, 0x7FFF, 0x0080, 0xFFFF, 0x8000};
      conn.Write03(p::encodeAdcWrite(highBytes));
      conn.Write03(p::encodeAdcRead());
      conn.Write03(p::encodeRotationQuery());
      conn.Write03(p::encodeModelQuery());
      // Replies that replace each other faster than one read takes.
      for (std::uint16_t light = 0; light < 8; ++light) conn.Write03(p::encodeLightQuery(p::kAxisX, light));
    }
    const std::size_t expected = conn.sent.size();
    waitFor(c + ".wire", [&] { return log_.received().size() >= expected; });
    wire(c, conn);

    mixed(c, conn);
    if (conn.linkDeliveries > 1)
      figure(c + ".read-cycle", ms(conn.lastDeliveryNs - conn.firstDeliveryNs) / double(conn.linkDeliveries - 1), "ms");
    step(c + ".unplug");
    const int removesBefore = conn.removes, unlinksBefore = conn.unlinks;
    const long long unplugAt = nowNs();
    check(c + ".unplug", gadget(abrupt ? QStringList{"unplug", "abrupt"} : QStringList{"unplug"}),
          abrupt ? "gadget unbound while enumerated" : "pull-up dropped, then gadget unbound");
    const bool removed = waitFor(c + ".hotplug-remove", [&] { return conn.removes > removesBefore; });
    check(c + ".hotplug-remove", removed, "DeviceRemove after the unplug");
    const bool unlinked =
        waitFor(c + ".unlink", [&] { return conn.unlinks > unlinksBefore && conn.connect_sta == 2; });
    check(c + ".unlink", unlinked && Connection::openHiddevNode().empty(),
          unlinked ? "reader stopped, node closed" : "still linked");
    if (unlinked) figure(c + ".unplug-to-unlink", ms(nowNs() - unplugAt), "ms");
    // The node stays away: the timer must not link a frame that is gone.
    settle(1200);
    check(c + ".stays-unlinked", conn.connect_sta == 2, "no link while the gadget is unbound");
  }

  // The commands as the gadget received them: each one, byte for byte, in
  // order, at least 50 ms after the one before; and the reply's way back.
  void wire(const std::string& c, const Connection& conn) {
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

    long long minGap = -1;
    for (std::size_t i = 1; i < rx.size(); ++i) {
      const long long gap = rx[i].ns - rx[i - 1].ns;
      minGap = minGap < 0 ? gap : std::min(minGap, gap);
    }
    if (rx.size() >= 2) {
      char text[64];
      std::snprintf(text, sizeof text, "smallest gap at the gadget %.1f ms", ms(minGap));
      check(c + ".spacing", minGap >= 50'000'000LL, text);
      figure(c + ".send-spacing", ms(minGap), "ms");
    }
    // From Write03 to the gadget: the writer's 50 ms head start and the 63 usage ioctls.
    for (std::size_t i = 0; i < rx.size() && i < conn.sent.size(); ++i)
      figure(c + ".handover-to-gadget", ms(rx[i].ns - conn.sent[i].ns), "ms");

    // The frame's reply: from its interrupt-IN write to the reader's delivery.
    long long queryAt = -1, replyAt = -1;
    for (const Wire& w : all) {
      if (w.toFrame && w.bytes[1] == 0xA3 && w.bytes[2] == 0x00 && queryAt < 0) queryAt = w.ns;
      if (!w.toFrame && queryAt >= 0 && w.bytes[1] == 0xA3 && w.bytes[2] == 0x80 && replyAt < 0) replyAt = w.ns;
    }
    const bool seen = replyAt >= 0 && conn.identityAt;
    check(c + ".reply-on-wire", seen, seen ? "A3 80 written by the frame after A3 00 arrived" : "no A3 80 on the wire");
    if (seen) {
      figure(c + ".reply-latency", ms(*conn.identityAt - replyAt), "ms");
      figure(c + ".query-round-trip", ms(*conn.identityAt - queryAt), "ms");
    }
  }

  // The reader takes the report usage by usage over 64 ms and more; a reply
  // that replaces another meanwhile gives a copy that the frame never sent.
  // Counted, not judged: polling usage by usage is how the link reads.
  void mixed(const std::string& c, const Connection& conn) {
    std::vector<p::Report> sentByFrame{p::Report{}};
    sentByFrame[0][0] = p::kReportId;  // before the first reply the usages hold zeros
    for (const Wire& w : log_.since())
      if (!w.toFrame) sentByFrame.push_back(w.bytes);
    int count = 0;
    for (const p::Report& r : conn.delivered) {
      if (std::find(sentByFrame.begin(), sentByFrame.end(), r) != sentByFrame.end()) continue;
      if (count++ == 0) say("MIXED %s.%s %s", phase_.c_str(), c.c_str(), hex(r, 24).c_str());
    }
    figure(c + ".mixed-copies", count, "copies");
    figure(c + ".wrong-identities", conn.wrongIdentities, "copies");
    figure(c + ".delivered-copies", double(conn.delivered.size()), "copies");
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
