// A sequence of steps with pauses between them, run from a window's timer
// instead of sleeping: the GUI thread runs one step, returns to its message
// loop for the pause, and runs the next step when the timer fires. The
// commands and the pauses stay those of the sequence; only the waiting moves
// out of the thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

class TimedSteps {
 public:
  // What a step asks for next: a pause before the following step (0: go on at
  // once), or to be run again itself after the pause (which must then be
  // non-zero).
  struct Next {
    std::uint32_t pauseMs = 0;
    bool again = false;
  };
  using Step = std::function<Next()>;

  TimedSteps(TimerHost& timers, std::uintptr_t timerId) : timers_(timers), timerId_(timerId) {}

  // Appends steps; when nothing is under way they start at once.
  void Queue(std::deque<Step> steps);
  // The step timer fired.
  void OnTimer();
  // Drops every step not yet run.
  void Cancel();
  bool Busy() const { return !steps_.empty() || waiting_; }

 private:
  void Run();

  TimerHost& timers_;
  std::uintptr_t timerId_;
  std::deque<Step> steps_;
  bool waiting_ = false;
  bool running_ = false;
  std::uint32_t generation_ = 0;
};

}  // namespace tessaron::win
