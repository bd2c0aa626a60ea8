/*
 * Runs one process launch at a time on a worker thread; the thread clears the shared running flag
 * when the launch returns, then tells the end callback whether the process started.
 */
#include "tessaron/windows/background_run.h"

namespace tessaron::win {

BackgroundRun::~BackgroundRun() {
  if (!thread_.joinable()) return;
  if (Running()) {
    // A run still under way is detached rather than waited on, so destruction does not block.
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool BackgroundRun::Start(const ProcessLaunch& launch, std::function<void(bool started)> onEnd) {
  if (Running()) return false;
  if (thread_.joinable()) thread_.join();  // the last run has ended
  // Each run gets a fresh State, so an older detached thread only ever clears its own flag.
  state_ = std::make_shared<State>();
  state_->running = true;
  thread_ = std::thread([state = state_, &starter = starter_, launch, onEnd = std::move(onEnd)] {
    const bool started = starter.RunAndWait(launch.application, launch.commandLine);
    state->running = false;
    if (onEnd) onEnd(started);
  });
  return true;
}

}  // namespace tessaron::win
