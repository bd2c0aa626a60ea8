// Runs another program and waits for its end on a thread of its own, so the
// GUI thread never waits for it; while it runs, a second start is refused
// (the Settings button does not open Windows' pen and touch settings twice).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "tessaron/windows/os_services.h"
#include "tessaron/windows/settings_dialog.h"

namespace tessaron::win {

class BackgroundRun {
 public:
  explicit BackgroundRun(ProcessStarter& starter) : starter_(starter) {}
  // A run still open is left to end with the process.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // False (and nothing started) while an earlier run is still open. onEnd,
  // if given, is called on the run's own thread with whether it could start.
  bool Start(const ProcessLaunch& launch, std::function<void(bool started)> onEnd = {});
  bool Running() const { return state_ && state_->running; }

 private:
  struct State {
    std::atomic<bool> running{false};
  };
  ProcessStarter& starter_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tessaron::win
