// One exchange of CHidLink::Exchange as timer steps: write, the pause, start
// the read, then look for the reply every 50 ms for up to kReplyWaitMs. The
// thread that runs the steps is never held by the wait.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "tessaron/protocol/report.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/timed_steps.h"

namespace tessaron::win {

struct StepExchange {
  static constexpr std::uint32_t kLookMs = 50;

  StepExchange(CHidLink& l, const proto::Report& c, std::uint32_t pause = 50) : link(l), command(c), pauseMs(pause) {}

  // Appends the exchange's steps; `when`, asked at its first step, may skip
  // it (then it counts as not answered).
  static void Append(std::deque<TimedSteps::Step>& steps, const std::shared_ptr<StepExchange>& x,
                     std::function<bool()> when = {});

  CHidLink& link;
  proto::Report command;
  std::uint32_t pauseMs;
  proto::Report reply{};
  bool ok = false;       // a reply arrived in `reply`
  bool running = false;  // the write went out; the read is under way
  std::uint32_t waited = 0;
};

}  // namespace tessaron::win
