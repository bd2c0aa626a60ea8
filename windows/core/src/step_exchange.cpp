/*
 * Splits one command-and-reply exchange, shared through a StepExchange, into three timed steps: a
 * guarded write with its pause, a read start, and a poll that repeats every kLookMs until the
 * reply comes, the read fails or kReplyWaitMs runs out. Later steps read ok and reply from the
 * shared object.
 */
#include "tessaron/windows/step_exchange.h"

namespace tessaron::win {

void StepExchange::Append(std::deque<TimedSteps::Step>& steps, const std::shared_ptr<StepExchange>& x,
                          std::function<bool()> when) {
  steps.push_back([x, when] {
    x->ok = false;
    x->waited = 0;
    // A false when skips the write, so running and ok stay false and the two later steps do
    // nothing.
    x->running = (!when || when()) && x->link.WriteReport(x->command);
    // A refused write ends the exchange at once, as CHidLink::Exchange does.
    return TimedSteps::Next{x->running ? x->pauseMs : 0u};
  });
  steps.push_back([x] {
    if (!x->running) return TimedSteps::Next{};
    const auto code = x->link.ReadReport(x->reply);
    x->ok = code == err::kSuccess;
    // Only a pending read keeps the poll going; an immediate success or any other code ends the
    // exchange here.
    x->running = code == err::kIoPending;
    return TimedSteps::Next{};
  });
  steps.push_back([x] {
    if (!x->running) return TimedSteps::Next{};
    switch (x->link.PollRead()) {
      case CHidLink::Poll::Delivered:
        x->ok = true;
        x->running = false;
        return TimedSteps::Next{};
      case CHidLink::Poll::Failed: x->running = false; return TimedSteps::Next{};
      case CHidLink::Poll::Pending: break;
    }
    if (x->waited >= kReplyWaitMs) {
      x->ok = x->link.AwaitRead(0);  // a reply that came at the last moment still counts
      x->running = false;
      return TimedSteps::Next{};
    }
    x->waited += kLookMs;
    return TimedSteps::Next{kLookMs, true};
  });
}

}  // namespace tessaron::win
