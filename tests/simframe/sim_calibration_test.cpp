// The calibration run as the frame drives it: begin and point notices, each
// next notice only after the host's right answer, the check, the end notice
// with the deviation bytes, and the host's save or reset.
#include <gtest/gtest.h>

#include <string>

#include "sim_test_support.h"

namespace tessaron::sim {
namespace {

namespace p = tessaron::proto;
using test::answers;
using test::bytes;
using test::drain;
using test::kGuard;

const p::CalGeometry kSecondScreen{1920, 0, 1280, 1024, 3200, 1080};

p::Report notice(int step) { return bytes({0xFC, 0x01, step}); }

// The two hosts answer differently: the Linux screen sends bare steps and the
// geometry, the Windows screen the target in sixteenths and a bare check.
struct HostForm {
  std::string name;
  p::Report (*start)();
  p::Report (*point)(int n);
  p::Report (*check)();
  bool sendsGeometry;
};

const HostForm kLinux{
    "Linux", [] { return p::encodeCalStep(p::cal::kBegin); },
    [](int n) { return p::encodeCalStep(std::uint8_t(n)); }, [] { return p::encodeCalCheckAnswer(kSecondScreen); },
    true};
const HostForm kWindows{
    "Windows", [] { return p::withReportId(p::encodeCalStep(p::cal::kBegin)); },
    [](int n) { return p::withReportId(p::encodeCalPointAnswerWindows(n)); },
    [] { return p::withReportId(p::encodeCalStep(p::cal::kCheck)); }, false};

void PrintTo(const HostForm& h, std::ostream* os) { *os << h.name; }

class CalibrationRun : public ::testing::TestWithParam<HostForm> {
 protected:
  SimFrame frame;
};

TEST_P(CalibrationRun, NoticesFollowOnlyTheRightAnswers) {
  const HostForm& host = GetParam();
  EXPECT_TRUE(answers(frame, host.start(), {notice(0), notice(1)}));

  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("point " + std::to_string(n));
    EXPECT_EQ(frame.calibration().stage, CalStage::AwaitPoint);
    EXPECT_EQ(frame.calibration().awaitedPoint, n);
    // Out of order, repeated, or the check too early: nothing happens.
    if (n < 4) {
      EXPECT_TRUE(answers(frame, host.point(n + 1), {}));
    }
    if (n > 1) {
      EXPECT_TRUE(answers(frame, host.point(n - 1), {}));
    }
    EXPECT_TRUE(answers(frame, host.check(), {}));
    EXPECT_EQ(frame.calibration().awaitedPoint, n);

    EXPECT_TRUE(answers(frame, host.point(n), {notice(n < 4 ? n + 1 : 5)}));
  }
  EXPECT_EQ(frame.calibration().stage, CalStage::AwaitCheck);
  EXPECT_TRUE(answers(frame, host.point(4), {}));  // a late repeat of point 4

  EXPECT_TRUE(answers(frame, host.check(), {bytes({0xFC, 0x01, 0xFF, 0x00, 0xFE, 0x03})}));
  const CalibrationStatus cal = frame.calibration();
  EXPECT_EQ(cal.stage, CalStage::AwaitVerdict);
  ASSERT_EQ(cal.answers.size(), 5u);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(test::sameReport(cal.answers[std::size_t(n - 1)], host.point(n)));
  EXPECT_TRUE(test::sameReport(cal.answers[4], host.check()));
  if (host.sendsGeometry) {
    ASSERT_TRUE(cal.geometry.has_value());
    EXPECT_TRUE(*cal.geometry == kSecondScreen);
  } else {
    EXPECT_FALSE(cal.geometry.has_value());
  }
  // A second check answer gets no second end notice.
  EXPECT_TRUE(answers(frame, host.check(), {}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, CalibrationRun, ::testing::Values(kLinux, kWindows),
                         [](const ::testing::TestParamInfo<HostForm>& i) { return i.param.name; });

struct WrongAnswer {
  const char* what;
  p::Report report;
};

// While point 1 is awaited, near misses of the right answer are not answers.
TEST(CalibrationAnswers, NearMissesChangeNothing) {
  SimFrame frame;
  frame.receive(p::encodeCalStep(p::cal::kBegin));
  drain(frame);
  p::Report strayPayload = p::encodeCalStep(1);
  strayPayload[4] = 2;  // half of the Windows form
  p::Report wrongSixteenths = p::withReportId(p::encodeCalPointAnswerWindows(1));
  wrongSixteenths[4] = 14;
  p::Report otherPointsSixteenths = p::withReportId(p::encodeCalPointAnswerWindows(2));
  otherPointsSixteenths[2] = 1;
  const WrongAnswer wrong[] = {
      {"stray payload byte", strayPayload},
      {"wrong sixteenths", wrongSixteenths},
      {"point 2's sixteenths under step 1", otherPointsSixteenths},
      {"check answer", p::encodeCalCheckAnswer(kSecondScreen)},
      {"save", p::encodeCalSave()},
      {"defaults-reset start", p::encodeDefaultsResetStart()},
      {"step 1 in another group", bytes({0, 0x02, 0x01})},
  };
  for (const auto& w : wrong) {
    EXPECT_TRUE(answers(frame, w.report, {})) << w.what;
    const auto cal = frame.calibration();
    EXPECT_EQ(cal.stage, CalStage::AwaitPoint) << w.what;
    EXPECT_EQ(cal.awaitedPoint, 1) << w.what;
    EXPECT_TRUE(cal.answers.empty()) << w.what;
    EXPECT_EQ(cal.saves, 0) << w.what;
  }
  EXPECT_TRUE(answers(frame, p::encodeCalStep(1), {notice(2)}));
}

TEST(CalibrationAnswers, AnswersWithoutARunDoNothing) {
  SimFrame frame;
  EXPECT_TRUE(answers(frame, p::encodeCalStep(1), {}));
  EXPECT_TRUE(answers(frame, p::encodeCalCheckAnswer(kSecondScreen), {}));
  EXPECT_TRUE(answers(frame, p::encodeCalSave(), {}));
  const auto cal = frame.calibration();
  EXPECT_EQ(cal.stage, CalStage::Idle);
  EXPECT_EQ(cal.saves, 0);
  EXPECT_TRUE(cal.answers.empty());
}

// Runs the Linux procedure up to the end notice.
void runToEnd(SimFrame& frame) {
  frame.receive(p::encodeCalStep(p::cal::kBegin));
  for (int n = 1; n <= 4; ++n) frame.receive(p::encodeCalStep(std::uint8_t(n)));
  frame.receive(p::encodeCalCheckAnswer({0, 0, 1920, 1080, 1920, 1080}));
  ASSERT_EQ(frame.calibration().stage, CalStage::AwaitVerdict);
  drain(frame);
}

TEST(CalibrationVerdict, SaveCountsOnceAfterTheEndNotice) {
  SimFrame frame;
  runToEnd(frame);
  EXPECT_TRUE(answers(frame, p::encodeCalSave(), {}));
  EXPECT_EQ(frame.calibration().saves, 1);
  EXPECT_EQ(frame.calibration().stage, CalStage::Idle);
  frame.receive(p::encodeCalSave());  // no run to save any more
  EXPECT_EQ(frame.calibration().saves, 1);
  EXPECT_EQ(frame.calibration().resets, 0);
}

TEST(CalibrationVerdict, ResetCountsAtAnyTimeAndEndsTheRun) {
  SimFrame frame;
  frame.receive(p::withReportId(p::encodeCalReset()));  // Escape before anything
  EXPECT_EQ(frame.calibration().resets, 1);

  frame.receive(p::encodeCalStep(p::cal::kBegin));
  frame.receive(p::encodeCalStep(1));
  drain(frame);
  EXPECT_TRUE(answers(frame, p::encodeCalReset(), {}));
  EXPECT_EQ(frame.calibration().resets, 2);
  EXPECT_EQ(frame.calibration().stage, CalStage::Idle);
  EXPECT_TRUE(answers(frame, p::encodeCalStep(2), {}));  // the run is over

  runToEnd(frame);
  frame.receive(p::encodeCalReset());  // the user declined
  EXPECT_EQ(frame.calibration().resets, 3);
  EXPECT_EQ(frame.calibration().saves, 0);
  frame.receive(p::encodeCalSave());
  EXPECT_EQ(frame.calibration().saves, 0);
}

TEST(CalibrationVerdict, StartDuringARunBeginsAgain) {
  SimFrame frame;
  frame.receive(p::encodeCalStep(p::cal::kBegin));
  frame.receive(p::encodeCalStep(1));
  frame.receive(p::encodeCalStep(2));
  drain(frame);
  EXPECT_TRUE(answers(frame, p::encodeCalStep(p::cal::kBegin), {notice(0), notice(1)}));
  EXPECT_EQ(frame.calibration().awaitedPoint, 1);
  EXPECT_TRUE(frame.calibration().answers.empty());
}

struct DeviationBytes {
  std::uint8_t b4, b5;
  int deviation;
};

TEST(CalibrationVerdict, EndNoticeCarriesTheConfiguredDeviation) {
  const DeviationBytes cases[] = {{0xFE, 0x03, 2}, {0x80, 0x7F, 127}, {0x06, 0x06, 6}};
  for (const auto& c : cases) {
    SimFrame frame;
    frame.setCalDeviation(c.b4, c.b5);
    frame.receive(p::encodeCalStep(p::cal::kBegin));
    for (int n = 1; n <= 4; ++n) frame.receive(p::encodeCalStep(std::uint8_t(n)));
    drain(frame);
    frame.receive(p::encodeCalCheckAnswer({0, 0, 1920, 1080, 1920, 1080}));
    const auto got = drain(frame);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(test::sameReport(got[0], bytes({0xFC, 0x01, 0xFF, 0x00, c.b4, c.b5})));
    EXPECT_EQ(p::calDeviation(got[0]), c.deviation);
  }
}

// The "user" needs time to touch each target: the point notice comes only
// after that delay, the begin notice at once.
TEST(CalibrationTiming, PointNoticeWaitsForTheTouch) {
  const milliseconds touch{80};
  SimFrame frame;
  frame.setTouchDelay(touch);
  const auto sent = Clock::now();
  frame.receive(p::encodeCalStep(p::cal::kBegin));
  const auto begin = frame.takeInput();
  ASSERT_TRUE(begin.has_value());
  EXPECT_TRUE(test::sameReport(*begin, notice(0)));
  const auto early = frame.takeInput();
  if (Clock::now() - sent < touch) {
    EXPECT_FALSE(early.has_value());
  }

  const auto point = early ? early : frame.waitInput(kGuard);
  ASSERT_TRUE(point.has_value());
  EXPECT_GE(Clock::now() - sent, touch);
  EXPECT_TRUE(test::sameReport(*point, notice(1)));
}

// The demo's frame: the begin notice brings the first point's notice, and
// each touch of the target shown brings the next notice (points 2..4, then
// the check), so every touch answers the target on the screen; the end
// follows the host's check answer as before; a reset or an unplug forgets a
// notice still waiting.
TEST(CalibrationTouch, EachTouchOfTheTargetShownBringsTheNextNotice) {
  FrameConfig cfg;
  cfg.waitForTouch = true;
  SimFrame frame(cfg);
  EXPECT_FALSE(frame.touchTarget());  // no run: nothing to touch
  EXPECT_TRUE(answers(frame, p::encodeCalStep(p::cal::kBegin), {notice(0), notice(1)}));
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("point " + std::to_string(n));
    EXPECT_TRUE(answers(frame, p::encodeCalStep(std::uint8_t(n)), {}));  // waits for the finger on target n
    EXPECT_TRUE(drain(frame).empty());
    ASSERT_TRUE(frame.touchTarget());
    EXPECT_EQ(drain(frame), std::vector<p::Report>{notice(n < 4 ? n + 1 : p::cal::kCheck)});
    EXPECT_FALSE(frame.touchTarget());  // one touch, one notice
  }
  EXPECT_TRUE(answers(frame, p::encodeCalCheckAnswer(kSecondScreen), {p::withReportId(p::encodeCalEndNotice(0xFE, 0x03))}));

  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "unplug" : "reset");
    frame.setPlugged(true);
    EXPECT_TRUE(answers(frame, p::encodeCalStep(p::cal::kBegin), {notice(0), notice(1)}));
    EXPECT_TRUE(answers(frame, p::encodeCalStep(p::cal::kPoint1), {}));
    if (unplug)
      frame.setPlugged(false);
    else
      EXPECT_TRUE(answers(frame, p::encodeCalStep(p::cal::kReset), {}));
    EXPECT_FALSE(frame.touchTarget());
  }
}

}  // namespace
}  // namespace tessaron::sim
