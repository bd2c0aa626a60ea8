// Simulated HID interfaces for the Linux tests of the Windows tool.
//
// Each attached SimFrame shows up as HID interfaces, one per collection tag
// ("col03" and "col04" by default), with paths of the form Windows uses:
//   \\?\hid#vid_7e55&pid_0001&col03#7&<instance>&0&0002#{4d1e55b2-...}
// Writes on "col03" reach the frame, only with the report ID 0xFC in byte 0
// (Windows refuses any other); the frame's input reports are handed to
// every port open for reading on that frame's "col03", each with its own queue
// (as Windows gives each open handle its own copy), so several CHidLink
// objects can share one frame. Reports the frame sent while a port was not
// open are not delivered to it. "col04" carries no reports.
//
// Unplugging the frame (SimFrame::setPlugged(false)) or hiding a collection
// removes its interfaces; a port that noticed this stays dead (every read and
// write fails) until it is opened again, as a stale handle does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/simframe/sim_frame.h"
#include "tessaron/windows/hid_system.h"
#include "tessaron/windows/os_services.h"

namespace tessaron::win {

class SimHidPort;

class SimHidSystem : public HidSystem {
 public:
  SimHidSystem();
  ~SimHidSystem() override;

  HidWalk WalkInterfaces(const std::function<bool(const std::wstring& path)>& visit) override;
  std::unique_ptr<HidPort> CreatePort() override;

  // ---- the test's side ------------------------------------------------------
  // Adds the frame's collections; the frame must outlive its attachment.
  void AttachFrame(sim::SimFrame& frame, std::vector<std::wstring> tags = {L"col03", L"col04"});
  void DetachFrame(sim::SimFrame& frame);
  // Shows or hides one collection of an attached frame.
  void SetCollectionPresent(sim::SimFrame& frame, std::wstring_view tag, bool present);
  // An interface with no frame behind it: another HID device, or a path for
  // the matching rules. Writes and reads on it fail; its attributes are given.
  void AddInterface(std::wstring path, HidAttributes attributes = {});
  void RemoveInterface(std::wstring_view path);
  // The present interfaces' paths, in walking order.
  std::vector<std::wstring> Paths() const;
  // The path an attached frame's collection has (empty when not attached).
  std::wstring PathOf(const sim::SimFrame& frame, std::wstring_view tag) const;

  // Faults: the interface set cannot be made; opens of paths containing `tag`
  // fail for the given handle kinds (true = refused).
  void SetWalkFails(bool fails);
  void RefuseOpens(std::wstring_view tag, HidOpened refused);
  // Caps how long a read really waits for a frame that will not answer, so
  // time-out tests need not sleep a whole second; the wait still reports a
  // time-out. nullopt (the default): real waits.
  void SetWaitLimit(std::optional<std::chrono::milliseconds> limit);
  // Puts every read wait that timed out on a time seam: the recorder is told
  // the whole time-out the caller asked for, as the time its thread was held.
  void SetWaitRecorder(Pause* recorder);

  int Walks() const;          // interface walks so far (one per search)
  int OpenHandles() const;    // handles open over all ports
  int WritesRefused() const;  // writes that failed

 private:
  friend class SimHidPort;
  struct Interface {
    std::wstring path;
    sim::SimFrame* frame = nullptr;  // null: no frame behind it
    std::wstring tag;
    bool present = true;
    HidAttributes attributes;
  };
  bool PresentLocked(const Interface& i) const;
  const Interface* FindLocked(std::wstring_view path) const;
  // Moves the frame's due reports to its open readers; never while another
  // thread is pumping that frame, to keep their order.
  void DrainLocked(sim::SimFrame* frame);
  void DistributeLocked(sim::SimFrame* frame, const proto::Report& report);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Interface> interfaces_;
  std::vector<SimHidPort*> ports_;
  std::map<sim::SimFrame*, bool> pumping_;
  std::map<sim::SimFrame*, int> instance_;
  std::vector<std::pair<std::wstring, HidOpened>> refused_;
  std::optional<std::chrono::milliseconds> waitLimit_;
  Pause* waitRecorder_ = nullptr;
  bool walkFails_ = false;
  int walks_ = 0;
  int writesRefused_ = 0;
  int nextInstance_ = 1;
};

}  // namespace tessaron::win
