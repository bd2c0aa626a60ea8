// Helpers for talking to the simulated frame in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_bytes.h"
#include "tessaron/simframe/sim_frame.h"

namespace tessaron::test {

// Failure guard for waits that should end long before it.
inline constexpr sim::milliseconds kGuard{5000};

// Every report the frame has made available so far, in order.
inline std::vector<proto::Report> drain(sim::SimFrame& frame) {
  std::vector<proto::Report> out;
  while (auto r = frame.takeInput()) out.push_back(*r);
  return out;
}

// Sends one command and checks that exactly the expected reports come back.
inline ::testing::AssertionResult answers(sim::SimFrame& frame, const proto::Report& command,
                                          const std::vector<proto::Report>& expected) {
  if (!frame.receive(command)) return ::testing::AssertionFailure() << "not received: " << hex(command);
  const auto got = drain(frame);
  if (got.size() != expected.size()) {
    auto failure = ::testing::AssertionFailure();
    failure << "after " << hex(command) << ": " << got.size() << " reports, expected " << expected.size();
    for (const auto& r : got) failure << "\n  got " << hex(r);
    return failure;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (auto same = sameReport(got[i], expected[i]); !same) {
      return ::testing::AssertionFailure() << "after " << hex(command) << ", report " << i << ": "
                                           << same.message();
    }
  }
  return ::testing::AssertionSuccess();
}

// Sends one command and returns its single answer (a cleared report if none).
inline proto::Report ask(sim::SimFrame& frame, const proto::Report& command) {
  EXPECT_TRUE(frame.receive(command)) << hex(command);
  const auto got = drain(frame);
  EXPECT_EQ(got.size(), 1u) << "after " << hex(command);
  return got.empty() ? proto::Report{} : got.front();
}

}  // namespace tessaron::test
