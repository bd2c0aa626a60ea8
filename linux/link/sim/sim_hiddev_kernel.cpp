/*
 * Simulates the hiddev driver over simulated frames: nodes are attached, replaced or unplugged,
 * descriptors are opened on them, and reports a frame sends are moved into every matching
 * descriptor's event ring by pumpLocked, which each entry point calls under mutex_ before it looks
 * at any state. Each attach stamps the node with a new generation, so descriptors opened on an
 * earlier device under the same number count as gone. Waiters is a change counter apart from
 * mutex_: poll() and read() take its serial first, then check state under mutex_, then wait for
 * the serial to move, so a poke that lands between the check and the wait still wakes them. Frames
 * poke it through their output listener, which attach() installs and the destructor removes.
 */
#include "sim_hiddev_kernel.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tessaron/protocol/report.h"

namespace tessaron::link {
namespace {

// The usage code every usage of the frame's field reports: the usage page in the upper 16 bits and
// the usage in the lower 16, as hiddev packs them.
constexpr std::uint32_t kVendorUsage = 0xFF000001;
// The frame's field has 63 usages, indices 0 to 62: byte 0 of a report is the report ID, and bytes
// 1 to 63 are the values.
constexpr unsigned kUsages = 63;
constexpr int kBusUsb = 3;
// The only bits HIDIOCSFLAG accepts; any other bit set gives EINVAL.
constexpr int kKnownFlags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;

// Only the frame's own report ID matches, so a touch report (ID kTouchReportId) or a wrong report
// type fails every ioctl that checks it.
bool isFrameReport(unsigned type, unsigned id, unsigned wantedType) {
  return type == wantedType && id == proto::kReportId;
}

}  // namespace

// A change counter with a condition: whoever may have made a descriptor ready
// (a frame's report, an unplug, an event counter written) pokes it, and a
// waiting poll() or read() looks again. Frames poke it from under their own
// lock, so it never takes another lock.
class SimHiddevKernel::Waiters {
 public:
  // The increment happens under mutex_, so a waiter that is between testing its predicate and
  // sleeping cannot miss it; the notify comes after the lock is released.
  void poke() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++serial_;
    }
    cv_.notify_all();
  }
  std::uint64_t serial() {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
  }
  // Returns at once if the serial already moved past `seen`, which is what makes the
  // serial-then-check order lose no wakeup; without `until` it waits with no time limit.
  void waitChange(std::uint64_t seen, std::optional<sim::Clock::time_point> until) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (until)
      cv_.wait_until(lock, *until, [&] { return serial_ != seen; });
    else
      cv_.wait(lock, [&] { return serial_ != seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t serial_ = 0;
};

// waiters_ is shared because each frame's output listener holds its own reference to it.
SimHiddevKernel::SimHiddevKernel(bool hidSubdir) : hidSubdir_(hidSubdir), waiters_(std::make_shared<Waiters>()) {}

// Frames may outlive the kernel, so their listeners are removed here.
SimHiddevKernel::~SimHiddevKernel() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, n] : nodes_)
    if (n.frame) n.frame->setOutputListener(nullptr);
}

void SimHiddevKernel::attach(int node, std::shared_ptr<sim::SimFrame> frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const sim::FrameConfig cfg = frame->config();
    // A different frame taking over an occupied node number stops poking through the old frame's
    // listener.
    auto old = nodes_.find(node);
    if (old != nodes_.end() && old->second.frame && old->second.frame != frame)
      old->second.frame->setOutputListener(nullptr);
    // What the frame sent while it was not on the bus reaches nobody.
    while (frame->takeInput()) {
    }
    Node n;
    n.kind = Node::Kind::Frame;
    n.frame = std::move(frame);
    n.vendor = cfg.vendorId;
    n.product = cfg.productId;
    n.release = cfg.release;
    // The new generation makes descriptors opened on whatever held this node before see it as
    // gone.
    n.generation = nextGeneration_++;
    n.frame->setOutputListener([w = waiters_] { w->poke(); });
    nodes_[node] = n;
  }
  // Poked after mutex_ is released, so woken poll() and read() calls can take the lock at once.
  waiters_->poke();
}

// No frame, no listener and no poke; such a node opens and answers only the requests ioctlLocked
// handles before its frame-only check.
void SimHiddevKernel::attachForeign(int node, std::uint16_t vendor, std::uint16_t product) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.kind = Node::Kind::Foreign;
  n.vendor = vendor;
  n.product = product;
  n.release = 0x0100;
  n.generation = nextGeneration_++;
  nodes_[node] = n;
}

// open() refuses it with EACCES, but usbVendor() still reports its vendor.
void SimHiddevKernel::attachUnopenable(int node, std::uint16_t vendor) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.kind = Node::Kind::Unopenable;
  n.vendor = vendor;
  n.generation = nextGeneration_++;
  nodes_[node] = n;
}

// The node entry stays with plugged false, so open descriptors can still drain queued events
// before read() fails with EIO; the poke wakes waiters to see that.
void SimHiddevKernel::unplug(int node) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(node);
    if (it != nodes_.end()) it->second.plugged = false;
  }
  waiters_->poke();
}

void SimHiddevKernel::touchReports(int node, int count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pumping first places these touch events after everything the frame had sent so far.
    pumpLocked();
    auto it = nodes_.find(node);
    if (it == nodes_.end() || it->second.kind != Node::Kind::Frame || !it->second.plugged) return;
    for (auto& [fd, d] : fds_) {
      if (d.kind != Descriptor::Kind::Node || d.node != node || d.generation != it->second.generation) continue;
      // Each touch report queues a report event (HIDDEV_FLAG_REPORT readers only) and then
      // kTouchUsages usage events with value k + i; with count 2 the values are 0..9, then 1..10.
      // The input values in n.input stay untouched.
      for (int k = 0; k < count; ++k) {
        hiddev_usage_ref e{};
        e.report_type = HID_REPORT_TYPE_INPUT;
        e.report_id = kTouchReportId;
        e.field_index = HID_FIELD_INDEX_NONE;
        if (d.flags & HIDDEV_FLAG_REPORT) queueLocked(d, e);
        e.field_index = 0;
        e.usage_code = 0x000D0030;  // digitizer page, the contact's coordinates and state
        for (unsigned i = 0; i < kTouchUsages; ++i) {
          e.usage_index = i;
          e.value = std::int32_t(k + i);
          queueLocked(d, e);
        }
      }
    }
  }
  waiters_->poke();
}

// The kernel's ring: the head moves on, the tail stays, so once more than the
// queue holds has come, only the newest (count modulo the size) can be read.
void SimHiddevKernel::queueLocked(Descriptor& d, const hiddev_usage_ref& e) {
  d.events[d.head] = e;
  // The mask wraps because kEventQueue is a power of two: a head of 2047 goes to 0.
  d.head = (d.head + 1) & (kEventQueue - 1);
}

void SimHiddevKernel::pump() {
  std::lock_guard<std::mutex> lock(mutex_);
  pumpLocked();
}

bool SimHiddevKernel::present(int node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = nodes_.find(node);
  return it != nodes_.end() && it->second.plugged;
}

std::string SimHiddevKernel::nodePath(int node) const {
  char path[64];
  // For example node 3 gives /dev/usb/hiddev3, or /dev/usb/hid/hiddev3 with hidSubdir_; whether
  // the node exists is not checked.
  std::snprintf(path, sizeof path, "%shiddev%d", hidSubdir_ ? "/dev/usb/hid/" : "/dev/usb/", node);
  return path;
}

int SimHiddevKernel::openDescriptors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Event counters from eventfd() are not counted.
  return int(std::count_if(fds_.begin(), fds_.end(),
                           [](const auto& fd) { return fd.second.kind == Descriptor::Kind::Node; }));
}

std::vector<std::string> SimHiddevKernel::openedPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

int SimHiddevKernel::ioctlCount(unsigned long request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ioctlCounts_.find(request);
  return it == ioctlCounts_.end() ? 0 : it->second;
}

std::array<std::int32_t, 63> SimHiddevKernel::lastOutputUsages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastOutput_;
}

bool SimHiddevKernel::isDirectory(const char* path) {
  // A null path counts as empty and is no directory; a trailing slash is accepted.
  const std::string p = path ? path : "";
  if (p == "/dev/usb" || p == "/dev/usb/") return true;
  if (p == "/dev/usb/hid" || p == "/dev/usb/hid/") return hidSubdir_;
  return false;
}

int SimHiddevKernel::nodeOfPath(const std::string& path) const {
  const std::string dir = hidSubdir_ ? "/dev/usb/hid/hiddev" : "/dev/usb/hiddev";
  if (path.compare(0, dir.size(), dir) != 0) return -1;
  const std::string digits = path.substr(dir.size());
  // One to three decimal digits, with no leading zero except for a lone "0": hiddev0 gives 0,
  // while hiddev007 and hiddev1000 give -1.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  if (digits.size() > 1 && digits[0] == '0') return -1;
  return std::stoi(digits);
}

// Sets errno and returns -1, so it serves as the failing return of both int and long calls.
int SimHiddevKernel::fail(int err) const {
  errno = err;
  return -1;
}

bool SimHiddevKernel::goneLocked(const Descriptor& d) const {
  auto n = nodes_.find(d.node);
  // Gone means the node is not in nodes_, or it was re-attached (another generation), unplugged,
  // or its frame reports itself unplugged.
  return n == nodes_.end() || n->second.generation != d.generation || !n->second.plugged ||
         (n->second.frame && !n->second.frame->plugged());
}

// ---- reports arriving ---------------------------------------------------------------

void SimHiddevKernel::pumpLocked() {
  for (auto& [id, n] : nodes_) {
    // Reports still held by an unplugged frame are never delivered.
    if (n.kind != Node::Kind::Frame || !n.plugged || !n.frame->plugged()) continue;
    while (auto r = n.frame->takeInput()) deliverLocked(id, n, *r);
  }
}

// As hid-core does for an interrupt-IN report: the report event first, then
// one event per usage with the new value, then the values are stored.
void SimHiddevKernel::deliverLocked(int node, Node& n, const proto::Report& report) {
  // Report events reach all descriptors first, then the usage events; on each descriptor the
  // report event still comes before that report's usages.
  queueReportEventLocked(node, n);
  for (auto& [fd, d] : fds_) {
    if (d.kind != Descriptor::Kind::Node || d.node != node || d.generation != n.generation) continue;
    // Usage events are queued whatever the descriptor's flags; read() then picks the record form
    // they are handed over in.
    for (unsigned i = 0; i < kUsages; ++i) {
      hiddev_usage_ref& e = d.events[d.head];
      e = hiddev_usage_ref{};
      e.report_type = HID_REPORT_TYPE_INPUT;
      e.report_id = proto::kReportId;
      e.field_index = 0;
      e.usage_index = i;
      e.usage_code = kVendorUsage;
      e.value = report[i + 1];
      d.head = (d.head + 1) & (kEventQueue - 1);
    }
  }
  // The input values change only after the events are queued, in the order the comment above
  // gives.
  std::copy(report.begin() + 1, report.end(), n.input.begin());
}

void SimHiddevKernel::queueReportEventLocked(int node, const Node& n) {
  for (auto& [fd, d] : fds_) {
    if (d.kind != Descriptor::Kind::Node || d.node != node || d.generation != n.generation) continue;
    if ((d.flags & HIDDEV_FLAG_REPORT) == 0) continue;
    // A field_index of HID_FIELD_INDEX_NONE is what marks a record as a report event rather than a
    // usage event.
    hiddev_usage_ref& e = d.events[d.head];
    e = hiddev_usage_ref{};
    e.report_type = HID_REPORT_TYPE_INPUT;
    e.report_id = proto::kReportId;
    e.field_index = HID_FIELD_INDEX_NONE;
    d.head = (d.head + 1) & (kEventQueue - 1);
  }
}

// The earliest time any plugged frame has a held-back report due; poll() and read() use it as a
// wake time so that pumpLocked picks the report up.
bool SimHiddevKernel::nextDueLocked(sim::Clock::time_point& due) const {
  bool any = false;
  for (const auto& [id, n] : nodes_) {
    if (n.kind != Node::Kind::Frame || !n.plugged) continue;
    if (auto d = n.frame->nextDue()) {
      if (!any || *d < due) due = *d;
      any = true;
    }
  }
  return any;
}

// ---- descriptors ---------------------------------------------------------------------

int SimHiddevKernel::open(const char* path, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only O_RDONLY and O_RDWR pass; O_WRONLY gives EINVAL.
  if ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != O_RDONLY) return fail(EINVAL);
  const int node = nodeOfPath(path ? path : "");
  auto it = nodes_.find(node);
  if (node < 0 || it == nodes_.end() || !it->second.plugged) return fail(ENOENT);
  if (it->second.kind == Node::Kind::Unopenable) return fail(EACCES);
  pumpLocked();  // a new reader hears only what comes after it opened
  // Descriptor numbers start at 100 and are never reused, even after close().
  const int fd = nextFd_++;
  Descriptor d;
  d.node = node;
  d.generation = it->second.generation;
  d.events.resize(kEventQueue);
  fds_[fd] = std::move(d);
  opened_.push_back(path);
  return fd;
}

// Needs no open descriptor; an unplugged or unknown node gives ENOENT.
int SimHiddevKernel::usbVendor(const char* nodePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int node = nodeOfPath(nodePath ? nodePath : "");
  auto it = nodes_.find(node);
  if (node < 0 || it == nodes_.end() || !it->second.plugged) return fail(ENOENT);
  return it->second.vendor;
}

int SimHiddevKernel::eventfd() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int fd = nextFd_++;
  Descriptor d;
  d.kind = Descriptor::Kind::Counter;
  fds_[fd] = std::move(d);
  return fd;
}

int SimHiddevKernel::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  return fds_.erase(fd) ? 0 : fail(EBADF);
}

short SimHiddevKernel::reventsLocked(const struct pollfd& p) const {
  auto it = fds_.find(p.fd);
  if (it == fds_.end()) return POLLNVAL;
  const Descriptor& d = it->second;
  // A counter is readable while its count is above zero.
  if (d.kind == Descriptor::Kind::Counter) return d.count > 0 ? short(p.events & POLLIN) : 0;
  // Queued events are reported before a loss, so a reader drains them before it sees POLLERR |
  // POLLHUP, which are set whatever events were asked for.
  if (d.head != d.tail) return short(p.events & (POLLIN | POLLRDNORM));
  if (goneLocked(d)) return POLLERR | POLLHUP;
  return 0;
}

int SimHiddevKernel::poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) {
  std::optional<sim::Clock::time_point> deadline;
  // A negative timeout waits forever; a timeout of 0 scans once and returns.
  if (timeoutMs >= 0) deadline = sim::Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::uint64_t seen = waiters_->serial();
    std::optional<sim::Clock::time_point> wake = deadline;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pumpLocked();
      int ready = 0;
      for (unsigned long i = 0; i < nfds; ++i) {
        fds[i].revents = reventsLocked(fds[i]);
        if (fds[i].revents) ++ready;
      }
      if (ready > 0) return ready;
      sim::Clock::time_point due;
      // The wake time is the earlier of the deadline and the next due report: with a 100 ms
      // timeout and a report due in 20 ms, the wait ends at 20 ms, the next pass pumps it, and
      // poll() returns ready.
      if (nextDueLocked(due) && (!wake || due < *wake)) wake = due;
    }
    if (deadline && sim::Clock::now() >= *deadline) return 0;
    // The serial was read before mutex_ was taken, so any poke after the scan ends this wait at
    // once.
    waiters_->waitChange(seen, wake);
  }
}

long SimHiddevKernel::read(int fd, void* buf, unsigned long count) {
  for (;;) {
    const std::uint64_t seen = waiters_->serial();
    std::optional<sim::Clock::time_point> wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pumpLocked();
      auto it = fds_.find(fd);
      if (it == fds_.end()) return fail(EBADF);
      Descriptor& d = it->second;
      if (d.kind == Descriptor::Kind::Counter) {
        if (count < sizeof d.count) return fail(EINVAL);
        // A zero counter fails with EAGAIN instead of blocking; a read hands over the whole count
        // and resets it to zero.
        if (d.count == 0) return fail(EAGAIN);
        std::memcpy(buf, &d.count, sizeof d.count);
        d.count = 0;
        return long(sizeof d.count);
      }
      // As hiddev_read: whole records only; without UREF the old two-field
      // form, and report events only for a reader that asked for them.
      const bool uref = (d.flags & HIDDEV_FLAG_UREF) != 0;
      const unsigned long size = uref ? sizeof(hiddev_usage_ref) : sizeof(hiddev_event);
      // A buffer too small for one record gets 0 and consumes nothing.
      if (count < size) return 0;
      unsigned long got = 0;
      auto* out = static_cast<unsigned char*>(buf);
      // Only whole records are copied: with UREF (24-byte records) a 100-byte buffer takes four,
      // 96 bytes.
      while (d.head != d.tail && got + size <= count) {
        const hiddev_usage_ref& e = d.events[d.tail];
        if (!uref) {
          // The two-field form cannot show a report event, so without UREF it is consumed and
          // dropped.
          if (e.field_index != HID_FIELD_INDEX_NONE) {
            hiddev_event old{e.usage_code, e.value};
            std::memcpy(out + got, &old, sizeof old);
            got += sizeof old;
          }
        } else if (e.field_index != HID_FIELD_INDEX_NONE || (d.flags & HIDDEV_FLAG_REPORT) != 0) {
          std::memcpy(out + got, &e, sizeof e);
          got += sizeof e;
        }
        d.tail = (d.tail + 1) & (kEventQueue - 1);
      }
      // If everything consumed was dropped, got stays 0 and read() blocks again, as it does on an
      // empty queue.
      if (got > 0) return long(got);
      // EIO comes only once the queue is empty.
      if (goneLocked(d)) return fail(EIO);
      sim::Clock::time_point due;
      if (nextDueLocked(due)) wake = due;
    }
    waiters_->waitChange(seen, wake);
  }
}

long SimHiddevKernel::write(int fd, const void* buf, unsigned long count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) return fail(EBADF);
    Descriptor& d = it->second;
    // Only event counters take writes; the 8-byte value is added to the count and the poke wakes a
    // poll() waiting on it.
    if (d.kind != Descriptor::Kind::Counter) return fail(EINVAL);  // hiddev takes no writes
    std::uint64_t add = 0;
    if (count < sizeof add) return fail(EINVAL);
    std::memcpy(&add, buf, sizeof add);
    d.count += add;
  }
  waiters_->poke();
  return long(sizeof(std::uint64_t));
}

int SimHiddevKernel::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before any check, so failing calls count too.
  ++ioctlCounts_[request];
  auto d = fds_.find(fd);
  if (d == fds_.end()) return fail(EBADF);
  if (d->second.kind != Descriptor::Kind::Node) return fail(ENOTTY);
  if (goneLocked(d->second)) return fail(ENODEV);
  if (arg == nullptr) return fail(EFAULT);
  pumpLocked();
  // at() cannot throw here: goneLocked just found the node.
  return ioctlLocked(d->second, nodes_.at(d->second.node), request, arg);
}

int SimHiddevKernel::ioctlLocked(Descriptor& d, Node& n, unsigned long request, void* arg) {
  // The device info, the strings and the flags are answered for every kind of node; only the
  // requests after the kind check need a frame.
  if (request == HIDIOCGDEVINFO) {
    auto* info = static_cast<hiddev_devinfo*>(arg);
    std::memset(info, 0, sizeof *info);
    info->bustype = kBusUsb;
    info->busnum = 1;
    info->devnum = unsigned(d.node + 2);
    info->ifnum = 2;
    info->vendor = std::int16_t(n.vendor);
    info->product = std::int16_t(n.product);
    info->version = std::int16_t(n.release);
    info->num_applications = 1;
    return 0;
  }
  if (request == HIDIOCGSTRING) {
    auto* s = static_cast<hiddev_string_descriptor*>(arg);
    const char* text = nullptr;
    // Only string indices 1 and 2 exist; the call returns the text's length.
    if (s->index == 1) text = n.kind == Node::Kind::Frame ? "Simulated" : "Another vendor";
    if (s->index == 2) text = n.kind == Node::Kind::Frame ? "Touch frame (simulated)" : "Another device";
    if (text == nullptr) return fail(EINVAL);
    std::snprintf(s->value, sizeof s->value, "%s", text);
    return int(std::strlen(text));
  }
  if (request == HIDIOCSFLAG) {
    const int flags = *static_cast<int*>(arg);
    // For example HIDDEV_FLAG_REPORT without HIDDEV_FLAG_UREF gives EINVAL, as does any unknown
    // bit.
    if ((flags & ~kKnownFlags) != 0 || ((flags & HIDDEV_FLAG_REPORT) != 0 && (flags & HIDDEV_FLAG_UREF) == 0))
      return fail(EINVAL);
    d.flags = flags;
    return 0;
  }
  if (request == HIDIOCGFLAG) {
    *static_cast<int*>(arg) = d.flags;
    return 0;
  }
  if (n.kind != Node::Kind::Frame) return fail(EINVAL);

  switch (request) {
    case HIDIOCGREPORT: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_INPUT)) return fail(EINVAL);
      // The frame answers GET_REPORT with its current report, which goes
      // through the report path without usage events.
      const proto::Report current = n.frame->currentInput();
      // Descriptors with HIDDEV_FLAG_REPORT see a report event, but the new values are read only
      // through HIDIOCGUSAGE or HIDIOCGUSAGES.
      queueReportEventLocked(d.node, n);
      std::copy(current.begin() + 1, current.end(), n.input.begin());
      return 0;
    }
    case HIDIOCGREPORTINFO: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_INPUT) &&
          !isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_OUTPUT))
        return fail(EINVAL);
      // Only num_fields is written; the caller's other fields stay as given.
      r->num_fields = 1;
      return 0;
    }
    case HIDIOCGUCODE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      if ((u->report_type != HID_REPORT_TYPE_INPUT && u->report_type != HID_REPORT_TYPE_OUTPUT) ||
          u->report_id != proto::kReportId || u->field_index != 0 || u->usage_index >= kUsages)
        return fail(EINVAL);
      u->usage_code = kVendorUsage;
      return 0;
    }
    case HIDIOCGUSAGE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      if (!isFrameReport(u->report_type, u->report_id, HID_REPORT_TYPE_INPUT) || u->field_index != 0 ||
          u->usage_index >= kUsages)
        return fail(EINVAL);
      u->usage_code = kVendorUsage;
      u->value = n.input[u->usage_index];
      return 0;
    }
    case HIDIOCGUSAGES: {
      auto* m = static_cast<hiddev_usage_ref_multi*>(arg);
      const hiddev_usage_ref& u = m->uref;
      const bool input = isFrameReport(u.report_type, u.report_id, HID_REPORT_TYPE_INPUT);
      // The range must fit in the field: usage_index 60 with 4 values fails, since 64 > 63.
      if ((!input && !isFrameReport(u.report_type, u.report_id, HID_REPORT_TYPE_OUTPUT)) || u.field_index != 0 ||
          u.usage_index >= kUsages || m->num_values > HID_MAX_MULTI_USAGES ||
          u.usage_index + m->num_values > kUsages)
        return fail(EINVAL);
      m->uref.usage_code = kVendorUsage;
      for (unsigned i = 0; i < m->num_values; ++i)
        m->values[i] = input ? std::int32_t(n.input[u.usage_index + i]) : d.output[u.usage_index + i];
      return 0;
    }
    case HIDIOCSUSAGE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      if (!isFrameReport(u->report_type, u->report_id, HID_REPORT_TYPE_OUTPUT) || u->field_index != 0 ||
          u->usage_index >= kUsages)
        return fail(EINVAL);
      // Kept on this descriptor only; nothing reaches the frame until HIDIOCSREPORT.
      d.output[u->usage_index] = u->value;
      return 0;
    }
    case HIDIOCSREPORT: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_OUTPUT)) return fail(EINVAL);
      proto::Report out{};
      out[0] = proto::kReportId;
      // Only each value's low byte is sent (0x1FF goes as 0xFF), while lastOutput_ keeps the raw
      // values; d.output is not cleared, so usages not set again are resent with their earlier
      // values.
      for (unsigned i = 0; i < kUsages; ++i) out[i + 1] = std::uint8_t(d.output[i] & 0xFF);
      lastOutput_ = d.output;
      // A frame that refuses the report makes the call fail with ENODEV.
      return n.frame->receive(out) ? 0 : fail(ENODEV);
    }
    default: return fail(EINVAL);
  }
}

}  // namespace tessaron::link
