// Faults (silent, slow, unplugged) and the two output views: the input
// report that stays in place, and the queue that gives each report once.
#include <gtest/gtest.h>

#include <thread>

#include "sim_test_support.h"

namespace tessaron::sim {
namespace {

namespace p = tessaron::proto;
using test::answers;
using test::bytes;
using test::drain;
using test::kGuard;
using test::sameReport;

const p::Report kRotationReply = bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x00});

// ---- Output views ---------------------------------------------------------------------

TEST(SimViews, CurrentInputStaysUntilReplaced) {
  SimFrame frame;
  // Before the frame has sent anything, currentInput returns a default-constructed Report, and the
  // later tests compare against the same value to mean "nothing sent".
  EXPECT_TRUE(sameReport(frame.currentInput(), p::Report{}));  // zeros before the first reply
  frame.receive(p::encodeRotationQuery());
  frame.receive(p::encodeModelQuery());
  // After two queries, currentInput holds the later reply, the model reply with 0x81 in byte 2,
  // and not the rotation reply that came first.
  const p::Report model = frame.currentInput();
  EXPECT_EQ(model[2], 0x81);
  // Taking the queue empty does not clear it; every read sees the same report.
  drain(frame);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameReport(frame.currentInput(), model));
  frame.receive(p::encodeRotationQuery());
  // A new reply replaces the held report at once, so currentInput always shows the newest report
  // sent.
  EXPECT_TRUE(sameReport(frame.currentInput(), kRotationReply));
}

TEST(SimViews, TakeInputGivesEachReportOnceInOrder) {
  SimFrame frame;
  // takeInput does not block: with an empty queue it returns an empty optional at once.
  EXPECT_FALSE(frame.takeInput().has_value());
  frame.receive(p::encodeRotationQuery());
  frame.receive(p::encodeIdentityQuery());
  frame.receive(p::encodeModelQuery());
  // The three replies come out in the order the commands arrived: rotation, then identity (0x80 in
  // byte 2), then model (0x81 in byte 2).
  const auto first = frame.takeInput();
  const auto second = frame.takeInput();
  const auto third = frame.takeInput();
  ASSERT_TRUE(first && second && third);
  EXPECT_TRUE(sameReport(*first, kRotationReply));
  EXPECT_EQ((*second)[2], 0x80);
  EXPECT_EQ((*third)[2], 0x81);
  EXPECT_FALSE(frame.takeInput().has_value());
  // With the queue empty again, waitInput gives up after its 20 ms timeout and returns no value.
  EXPECT_FALSE(frame.waitInput(milliseconds{20}).has_value());
}

TEST(SimViews, WaitInputWakesForAnAnswerFromAnotherThread) {
  SimFrame frame;
  // The host thread sleeps 50 ms first, so waitInput is already blocking when the reply is queued;
  // kGuard must be longer than that sleep or the test fails.
  std::thread host([&] {
    std::this_thread::sleep_for(milliseconds{50});
    frame.receive(p::encodeRotationQuery());
  });
  const auto got = frame.waitInput(kGuard);
  host.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(sameReport(*got, kRotationReply));
}

TEST(SimViews, CommandsAreRecordedInOrderWithArrivalTimes) {
  SimFrame frame;
  // Three different commands, one of them with the report id prefix, check that received() keeps
  // each report exactly as it was sent.
  const p::Report sent[] = {p::encodeTouchSettings({}), p::withReportId(p::encodeKeepAlive()),
                            p::encodeIdentityQuery()};
  std::thread writer([&] {
    for (const auto& cmd : sent) frame.receive(cmd);
  });
  // waitReceived blocks until three commands are logged or kGuard runs out; the join that follows
  // makes sure the writer's calls have all returned.
  EXPECT_TRUE(frame.waitReceived(3, kGuard));
  writer.join();
  const auto got = frame.received();
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(sameReport(got[i].report, sent[i])) << i;
  // The arrival times only need to be non-decreasing, because the clock may not tick between two
  // quick calls.
  EXPECT_LE(got[0].at, got[1].at);
  EXPECT_LE(got[1].at, got[2].at);
  frame.clearReceived();
  EXPECT_TRUE(frame.received().empty());
}

TEST(SimViews, InjectedReportsAppearInBothViewsEvenWhenSilent) {
  SimFrame frame;
  // Silence stops answers to commands only: inject puts a report into both the current input and
  // the queue anyway.
  frame.setSilent(true);
  frame.inject(p::encodeCalNotice(p::cal::kPoint1));
  EXPECT_TRUE(sameReport(frame.currentInput(), bytes({0xFC, 0x01, 0x01})));
  const auto got = drain(frame);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(sameReport(got[0], bytes({0xFC, 0x01, 0x01})));
  EXPECT_TRUE(frame.received().empty());  // injecting is not a command
}

// ---- Faults -----------------------------------------------------------------------------

TEST(SimFaults, SilentFrameTakesCommandsButNeverAnswers) {
  FrameConfig cfg;
  cfg.silent = true;
  SimFrame frame(cfg);
  // A silent frame still accepts each command (receive returns true) and logs it, so the silent
  // fault differs from an unplugged frame.
  EXPECT_TRUE(frame.receive(p::encodeIdentityQuery()));
  EXPECT_TRUE(frame.receive(p::encodeRotationSet(3)));
  EXPECT_TRUE(frame.receive(p::encodeCalStep(p::cal::kBegin)));
  ASSERT_EQ(frame.received().size(), 3u);
  EXPECT_TRUE(sameReport(frame.received()[0].report, p::encodeIdentityQuery()));
  EXPECT_FALSE(frame.waitInput(milliseconds{50}).has_value());
  EXPECT_TRUE(sameReport(frame.currentInput(), p::Report{}));
  EXPECT_EQ(frame.rotation(), 3);  // the command still acts

  frame.setSilent(false);
  // Once silence is lifted, the frame answers a new query, and the reply's last byte (0x03) shows
  // the rotation set while silent.
  EXPECT_TRUE(answers(frame, p::encodeRotationQuery(), {bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x03})}));
}

TEST(SimFaults, SlowFrameAnswersOnlyAfterTheDelay) {
  const milliseconds delay{150};
  SimFrame frame;
  // setReplyDelay holds back each reply until the delay has passed since its command arrived.
  frame.setReplyDelay(delay);
  const auto sent = Clock::now();
  ASSERT_TRUE(frame.receive(p::encodeRotationQuery()));
  ASSERT_TRUE(frame.receive(p::encodeModelQuery()));
  const auto early = frame.takeInput();
  const auto earlyCurrent = frame.currentInput();
  // Only meaningful if this thread got here before the delay ran out.
  if (Clock::now() - sent < delay) {
    EXPECT_FALSE(early.has_value());
    EXPECT_TRUE(sameReport(earlyCurrent, p::Report{}));
  }

  // If this thread was slow enough that the early take already got the reply, that reply is used;
  // otherwise the test blocks until it arrives.
  const auto first = early ? early : frame.waitInput(kGuard);
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(Clock::now() - sent, delay);
  EXPECT_TRUE(sameReport(*first, kRotationReply));  // order kept
  const auto second = frame.waitInput(kGuard);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)[2], 0x81);
  // When the delayed replies arrive, currentInput ends on the last one, just as it would with no
  // delay.
  EXPECT_TRUE(sameReport(frame.currentInput(), *second));
}

TEST(SimFaults, UnpluggedFrameTakesNothingAndGivesNothing) {
  SimFrame frame;
  // A queued reply and an open calibration run are left in place so the test can show that the
  // unplug drops both.
  frame.receive(p::encodeRotationQuery());  // an answer waiting to be read
  frame.receive(p::encodeCalStep(p::cal::kBegin));
  // The log is cleared here, so the empty check below sees only commands sent while unplugged.
  frame.clearReceived();

  frame.setPlugged(false);
  EXPECT_FALSE(frame.plugged());
  // While unplugged, receive returns false and the command is neither logged nor acted on, so the
  // rotation stays 0.
  EXPECT_FALSE(frame.receive(p::encodeIdentityQuery()));
  EXPECT_FALSE(frame.receive(p::encodeRotationSet(2)));
  EXPECT_TRUE(frame.received().empty());
  EXPECT_EQ(frame.rotation(), 0);
  EXPECT_FALSE(frame.takeInput().has_value());
  EXPECT_FALSE(frame.waitInput(milliseconds{50}).has_value());
  EXPECT_TRUE(sameReport(frame.currentInput(), p::Report{}));
  EXPECT_EQ(frame.calibration().stage, CalStage::Idle);
  frame.inject(p::encodeRotationReply(false, 1));  // an unplugged frame sends nothing either
  EXPECT_FALSE(frame.takeInput().has_value());

  // Plugged in again: nothing from before comes back, new commands work.
  frame.setPlugged(true);
  // The reply queued before the unplug does not come back after plugging in again.
  EXPECT_FALSE(frame.takeInput().has_value());
  EXPECT_TRUE(answers(frame, p::encodeRotationQuery(), {kRotationReply}));
}

TEST(SimFaults, AnswerStillOnItsWayIsLostByAnUnplug) {
  SimFrame frame;
  frame.setReplyDelay(milliseconds{60});
  frame.receive(p::encodeRotationQuery());
  frame.setPlugged(false);
  frame.setPlugged(true);
  // The reply was due 60 ms after its query; waiting 200 ms, well past that, shows it was dropped
  // and not just late.
  EXPECT_FALSE(frame.waitInput(milliseconds{200}).has_value());
  EXPECT_TRUE(sameReport(frame.currentInput(), p::Report{}));
}

}  // namespace
}  // namespace tessaron::sim
