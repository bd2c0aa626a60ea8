/*
 * Ports and the system share one mutex. A write goes straight to the frame through receive().
 * Input reports leave the frame in one of two ways: drained with takeInput() while the mutex is
 * held, or pumped with waitInput() by one waiting reader while the mutex is released. Each report
 * is copied into the inbox of every port reading that frame's "col03". The per-frame pumping_ flag
 * lets only one thread pull from a frame at a time, and drains are skipped while it is set, so
 * every inbox sees the same order. A read runs StartRead, then WaitRead, then ReadResult or
 * CancelRead, and then ReadBuffer.
 */
#include "tessaron/windows/sim_hid.h"

#include <algorithm>
#include <cstdio>

namespace tessaron::win {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {
// How long a waiting reader pumps the frame before it looks at its own state
// again (wake-ups, cancels, unplugs).
constexpr milliseconds kPumpSlice{10};
}  // namespace

// One simulated set of handles on one interface. Its state changes only under the system's mutex;
// ReadBuffer is the one member that reads without it.
class SimHidPort : public HidPort {
 public:
  // Registering here lets DistributeLocked and OpenHandles reach the port; the system must outlive
  // every port it creates.
  explicit SimHidPort(SimHidSystem& system) : sys_(system) {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    sys_.ports_.push_back(this);
  }
  // Unregistering after Close means no report is delivered into a port that is being destroyed.
  ~SimHidPort() override {
    Close();
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    sys_.ports_.erase(std::remove(sys_.ports_.begin(), sys_.ports_.end(), this), sys_.ports_.end());
  }

  // A missing or absent path returns a default HidOpened and leaves the port closed by the Close
  // above. Refusals from every rule whose tag occurs in the path are OR-ed: a rule on "col03"
  // refusing reads plus a rule on "vid_" refusing writes leaves only the attributes handle.
  HidOpened Open(const std::wstring& path) override {
    Close();
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    const auto* itf = sys_.FindLocked(path);
    if (!itf || !sys_.PresentLocked(*itf)) return {};
    HidOpened refused;
    for (const auto& [tag, r] : sys_.refused_) {
      if (path.find(tag) != std::wstring::npos) {
        refused.attributes |= r.attributes;
        refused.read |= r.read;
        refused.write |= r.write;
      }
    }
    // Reports the frame produced before this open belong to the handles open then.
    sys_.DrainLocked(itf->frame);
    // For an AddInterface path frame_ stays null, so ReadsFrom never matches and StartWrite
    // refuses.
    path_ = path;
    frame_ = itf->frame;
    tag_ = itf->tag;
    attributes_ = itf->attributes;
    handles_ = HidOpened{!refused.attributes, !refused.read, !refused.write};
    dead_ = false;
    inbox_.clear();
    state_ = State::Idle;
    return handles_;
  }

  // A pending read falls back to Idle, so a thread in WaitRead sees state_ != Pending and returns
  // Signalled. A thread that is pumping notices only when its slice ends.
  void Close() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    if (state_ == State::Pending) state_ = State::Idle;
    handles_ = {};
    frame_ = nullptr;
    inbox_.clear();
    sys_.changed_.notify_all();
  }

  HidOpened Handles() const override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    return handles_;
  }

  // Every condition must hold, including the frame accepting the report; each failure adds one to
  // writesRefused_.
  bool StartWrite(const proto::Report& report) override {
    std::unique_lock<std::mutex> lock(sys_.mutex_);
    // Windows refuses a report whose byte 0 is not the collection's report ID.
    const bool ok = handles_.write && AliveLocked() && frame_ && tag_ == L"col03" &&
                    report[proto::at::kReportIdSlot] == proto::kReportId && frame_->receive(report);
    if (!ok) ++sys_.writesRefused_;
    return ok;
  }

  // The handle check comes before the liveness check, so a port that never got a read handle
  // reports an invalid handle even when unplugged. Draining first lets a report the frame already
  // sent complete the read at once.
  std::uint32_t StartRead() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    if (!handles_.read) return err::kInvalidHandle;
    if (!AliveLocked()) return err::kDeviceNotConnected;
    event_ = false;
    buffer_ = proto::Report{};
    if (tag_ == L"col03") sys_.DrainLocked(frame_);
    if (!inbox_.empty()) {
      buffer_ = inbox_.front();
      inbox_.pop_front();
      state_ = State::Done;
      result_ = ReadState::Completed;
      event_ = true;
      return err::kSuccess;
    }
    state_ = State::Pending;
    return err::kIoPending;
  }

  // kWaitForever becomes a 24-hour wait. The test's wait limit only shortens a wait, never
  // lengthens it.
  WaitOutcome WaitRead(std::uint32_t timeoutMs) override {
    auto wait = timeoutMs == kWaitForever ? milliseconds(24 * 3600 * 1000) : milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(sys_.mutex_);
    if (sys_.waitLimit_ && *sys_.waitLimit_ < wait) wait = *sys_.waitLimit_;
    const auto deadline = Clock::now() + wait;
    // A wait of 0 still takes what the frame has already sent, as a read
    // that completed on Windows is signalled at once.
    bool looked = false;
    for (;;) {
      if (event_ || state_ != State::Pending) return WaitOutcome::Signalled;
      if (!inbox_.empty()) {
        CompleteLocked();
        return WaitOutcome::Signalled;
      }
      if (!AliveLocked()) {
        state_ = State::Done;
        result_ = ReadState::Failed;
        event_ = true;
        return WaitOutcome::Signalled;
      }
      const auto now = Clock::now();
      // The recorder is given the caller's timeoutMs, not the possibly capped wait that really
      // passed.
      if (now >= deadline && looked) {
        if (sys_.waitRecorder_) sys_.waitRecorder_->SleepMs(timeoutMs);
        return WaitOutcome::TimedOut;
      }
      looked = true;
      // The slice is the time left, capped at kPumpSlice and floored at zero; with 25 ms left it
      // is 10 ms.
      const auto slice = std::max<Clock::duration>(std::min<Clock::duration>(deadline - now, kPumpSlice), {});
      sim::SimFrame* frame = frame_;
      // Only the first waiting reader pumps the frame, with the mutex released so other ports keep
      // working. The extra millisecond lets a zero slice still poll once. Whatever arrives is
      // distributed to every reader, this port included, and the next loop pass takes it from the
      // inbox.
      if (frame && tag_ == L"col03" && !sys_.pumping_[frame]) {
        sys_.pumping_[frame] = true;
        lock.unlock();
        auto report = frame->waitInput(std::chrono::duration_cast<milliseconds>(slice) + milliseconds(1));
        lock.lock();
        sys_.pumping_[frame] = false;
        if (report) sys_.DistributeLocked(frame, *report);
        sys_.changed_.notify_all();
      } else {
        // Readers that cannot pump sleep until a pump, close, cancel, signal or interface change
        // notifies, or until the slice ends.
        sys_.changed_.wait_for(lock, slice);
      }
    }
  }

  // An Idle port (never started, cancelled or closed) reports Failed.
  ReadState ReadResult() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    if (state_ == State::Pending) return ReadState::Incomplete;
    if (state_ == State::Done) return result_;
    return ReadState::Failed;
  }

  // Returns true only when the read ended with a report. A pending read with nothing delivered
  // goes back to Idle and returns false.
  bool CancelRead() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    if (state_ == State::Pending) {
      // A report that reached the handle before the cancel completes the read.
      if (tag_ == L"col03" && AliveLocked()) sys_.DrainLocked(frame_);
      if (!inbox_.empty() && AliveLocked()) {
        CompleteLocked();
      } else {
        state_ = State::Idle;
        sys_.changed_.notify_all();
        return false;
      }
    }
    const bool completed = state_ == State::Done && result_ == ReadState::Completed;
    state_ = State::Idle;
    sys_.changed_.notify_all();
    return completed;
  }

  const proto::Report& ReadBuffer() const override { return buffer_; }

  // Makes WaitRead return Signalled without completing the read, so ReadResult still says
  // Incomplete while the read is pending.
  void SignalReadEvent() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    event_ = true;
    sys_.changed_.notify_all();
  }

  // A frame's attributes come from its current config; a frameless interface gives those it was
  // added with.
  HidAttributes Attributes() override {
    std::lock_guard<std::mutex> lock(sys_.mutex_);
    if (!handles_.attributes || !AliveLocked()) return {};
    if (!frame_) return attributes_;
    const auto cfg = frame_->config();
    return {cfg.vendorId, cfg.productId, cfg.release};
  }

  // Called by the system with its mutex held.
  bool ReadsFrom(const sim::SimFrame* frame) const {
    // Uses dead_ as last computed rather than re-checking the interface, so an unplugged port
    // keeps receiving until one of its own calls notices.
    return frame_ == frame && handles_.read && !dead_ && tag_ == L"col03";
  }
  void Deliver(const proto::Report& report) { inbox_.push_back(report); }
  // Counts 0 to 3, one for each handle kind held.
  int HandleCountLocked() const { return int(handles_.attributes) + int(handles_.read) + int(handles_.write); }

 private:
  enum class State { Idle, Pending, Done };

  // A port is marked dead once its path is gone, hidden, unplugged or now belongs to another
  // frame. Only Open clears the mark, so replugging does not revive the port.
  bool AliveLocked() {
    if (dead_) return false;
    const auto* itf = sys_.FindLocked(path_);
    if (!itf || !sys_.PresentLocked(*itf) || itf->frame != frame_) dead_ = true;
    return !dead_;
  }
  void CompleteLocked() {
    buffer_ = inbox_.front();
    inbox_.pop_front();
    state_ = State::Done;
    result_ = ReadState::Completed;
    event_ = true;
  }

  SimHidSystem& sys_;
  std::wstring path_;
  sim::SimFrame* frame_ = nullptr;
  std::wstring tag_;
  HidAttributes attributes_;
  HidOpened handles_;
  bool dead_ = false;
  std::deque<proto::Report> inbox_;
  State state_ = State::Idle;
  ReadState result_ = ReadState::Failed;
  bool event_ = false;
  proto::Report buffer_{};
};

SimHidSystem::SimHidSystem() = default;
SimHidSystem::~SimHidSystem() = default;

std::unique_ptr<HidPort> SimHidSystem::CreatePort() { return std::make_unique<SimHidPort>(*this); }

// A frameless interface depends only on its present flag.
bool SimHidSystem::PresentLocked(const Interface& i) const {
  return i.present && (!i.frame || i.frame->plugged());
}

// The first interface with exactly this path wins; the match is case-sensitive.
const SimHidSystem::Interface* SimHidSystem::FindLocked(std::wstring_view path) const {
  for (const auto& i : interfaces_) {
    if (i.path == path) return &i;
  }
  return nullptr;
}

void SimHidSystem::DistributeLocked(sim::SimFrame* frame, const proto::Report& report) {
  for (auto* port : ports_) {
    if (port->ReadsFrom(frame)) port->Deliver(report);
  }
}

// Pulling while another thread pumps could put this report ahead of the one that thread is
// holding.
void SimHidSystem::DrainLocked(sim::SimFrame* frame) {
  if (!frame || pumping_[frame]) return;
  while (auto report = frame->takeInput()) DistributeLocked(frame, *report);
}

// A failing walk still counts. Paths are copied under the lock and visited without it, so visit
// may open ports. A visit returning true stops the walk.
HidWalk SimHidSystem::WalkInterfaces(const std::function<bool(const std::wstring& path)>& visit) {
  std::vector<std::wstring> paths;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++walks_;
    if (walkFails_) return HidWalk::Failed;
    for (const auto& i : interfaces_) {
      if (PresentLocked(i)) paths.push_back(i.path);
    }
  }
  for (const auto& p : paths) {
    if (visit(p)) return HidWalk::Stopped;
  }
  return HidWalk::Finished;
}

void SimHidSystem::AttachFrame(sim::SimFrame& frame, std::vector<std::wstring> tags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A frame keeps its first instance number across detach and re-attach, so its paths stay the
  // same; the first frame gets 1.
  const int instance = instance_.count(&frame) ? instance_[&frame] : (instance_[&frame] = nextInstance_++);
  const auto cfg = frame.config();
  for (const auto& tag : tags) {
    // Collection n sits at interface number n-1 ("col03" -> 0002).
    unsigned number = 0;
    // The digits after the first three characters give the collection number: "col04" gives 4, so
    // the interface number is 0003. Tags of three characters or fewer give 0, which prints as
    // 0000.
    if (tag.size() > 3) number = unsigned(std::wcstoul(tag.c_str() + 3, nullptr, 10));
    wchar_t path[160];
    std::swprintf(path, sizeof path / sizeof path[0],
                  L"\\\\?\\hid#vid_%04x&pid_%04x&%ls#7&%08x&0&%04x#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  unsigned(cfg.vendorId), unsigned(cfg.productId), tag.c_str(), 0x1a2b3c00u + unsigned(instance),
                  number > 0 ? number - 1 : 0);
    interfaces_.push_back(Interface{path, &frame, tag, true, {}});
  }
}

// Ports open on these interfaces turn dead the next time they check. The notify wakes their
// waiting readers so they fail promptly. instance_ keeps the frame's number.
void SimHidSystem::DetachFrame(sim::SimFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(),
                                   [&](const Interface& i) { return i.frame == &frame; }),
                    interfaces_.end());
  changed_.notify_all();
}

void SimHidSystem::SetCollectionPresent(sim::SimFrame& frame, std::wstring_view tag, bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& i : interfaces_) {
    if (i.frame == &frame && i.tag == tag) i.present = present;
  }
  changed_.notify_all();
}

// The empty tag keeps this interface out of every "col03" path for reads and writes.
void SimHidSystem::AddInterface(std::wstring path, HidAttributes attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_.push_back(Interface{std::move(path), nullptr, L"", true, attributes});
}

void SimHidSystem::RemoveInterface(std::wstring_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(),
                                   [&](const Interface& i) { return i.path == path; }),
                    interfaces_.end());
  changed_.notify_all();
}

std::vector<std::wstring> SimHidSystem::Paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::wstring> out;
  for (const auto& i : interfaces_) {
    if (PresentLocked(i)) out.push_back(i.path);
  }
  return out;
}

// The path is returned even while the collection is hidden or the frame is unplugged.
std::wstring SimHidSystem::PathOf(const sim::SimFrame& frame, std::wstring_view tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& i : interfaces_) {
    if (i.frame == &frame && i.tag == tag) return i.path;
  }
  return {};
}

void SimHidSystem::SetWalkFails(bool fails) {
  std::lock_guard<std::mutex> lock(mutex_);
  walkFails_ = fails;
}

// Rules only add up and are applied at later opens; handles already open are unaffected.
void SimHidSystem::RefuseOpens(std::wstring_view tag, HidOpened refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.emplace_back(std::wstring(tag), refused);
}

void SimHidSystem::SetWaitLimit(std::optional<milliseconds> limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  waitLimit_ = limit;
}

void SimHidSystem::SetWaitRecorder(Pause* recorder) {
  std::lock_guard<std::mutex> lock(mutex_);
  waitRecorder_ = recorder;
}

int SimHidSystem::Walks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return walks_;
}

int SimHidSystem::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto* p : ports_) n += p->HandleCountLocked();
  return n;
}

int SimHidSystem::WritesRefused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writesRefused_;
}

}  // namespace tessaron::win
