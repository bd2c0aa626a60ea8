#include "tessaron/windows/timed_steps.h"

namespace tessaron::win {

void TimedSteps::Queue(std::deque<Step> steps) {
  for (auto& s : steps) steps_.push_back(std::move(s));
  if (!waiting_ && !running_) Run();
}

void TimedSteps::OnTimer() {
  timers_.StopTimer(timerId_);
  if (!waiting_) return;
  waiting_ = false;
  Run();
}

void TimedSteps::Cancel() {
  steps_.clear();
  ++generation_;
  if (waiting_) timers_.StopTimer(timerId_);
  waiting_ = false;
}

void TimedSteps::Run() {
  // A step may queue further steps (or cancel); they are taken up here, not
  // by a nested run.
  running_ = true;
  while (!steps_.empty()) {
    Step step = steps_.front();
    const auto generation = generation_;
    const Next next = step();
    if (generation != generation_) continue;  // the step cancelled the rest (and may have queued anew)
    if (!next.again) steps_.pop_front();
    if (next.pauseMs > 0) {
      waiting_ = true;
      timers_.StartTimer(timerId_, next.pauseMs);
      break;
    }
  }
  running_ = false;
}

}  // namespace tessaron::win
