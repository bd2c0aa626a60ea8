// The calibration screen and its result dialog, driven directly: frame
// notices go into DoRecv03, the commands are recorded from Write03. The
// screen layout comes from the offscreen platform's screen configuration
// that CTest selects per test group (one, small, two and scaled screens).
#include <algorithm>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "calend_dlg.h"
#include "calibration_dlg.h"
#include "calibration_rules.h"
#include "command_recorder.h"
#include "log_capture.h"
#include "qt_test_support.h"

namespace p = tessaron::proto;
namespace cal = tessaron::calib;
using tessaron::test::CommandRecorder;
using tessaron::test::deliver;
using tessaron::test::LogCapture;
using tessaron::test::ShownWatcher;

// Read access to the screen's state for the checks below.
struct CalibrationDlgProbe {
  // The probe reads private members, so Calibration_Dlg must grant this struct access. point_step
  // is the index of the target being drawn: it stays 0 after point 1, is 1 after point 2, and
  // reaches 3 at point 4.
  static int pointStep(const Calibration_Dlg& d) { return d.point_step; }
  static int timeStep(const Calibration_Dlg& d) { return d.time_step; }
  static int deviation(const Calibration_Dlg& d) { return d.deviation; }
  // Target i is in the screen's own pixels. The rule test below gives the order of the corners: 0
  // is top-left, 1 top-right, 2 bottom-right and 3 bottom-left.
  static QPoint target(const Calibration_Dlg& d, int i) { return {d.ellipse_x[i], d.ellipse_y[i]}; }
  static int scrCnt(const Calibration_Dlg& d) { return d.scrCnt; }
};
using Probe = CalibrationDlgProbe;

namespace {

// Builds a calibration notice from the frame for one step. Step 0 begins the run, 1 to 4 are the
// points, and p::cal::kCheck is the check.
p::Report notice(std::uint8_t step) { return p::encodeCalNotice(step); }

// A pixel of the canvas as painted, without the half transparency of the layer.
QColor canvasColor(const QImage& img, int x, int y) {
  // The grabbed pixel carries the layer's alpha of about 128. Forcing the alpha to 255 lets the
  // colour be compared with an exact QColor.
  QColor c = img.pixelColor(x, y);
  c.setAlpha(255);
  return c;
}

// Byte 1 holds the command group and byte 2 the step, so the report needs at least three bytes
// before this is called.
bool isCommand(const p::Report& r, std::uint8_t step) { return r[1] == p::grp::kCalibration && r[2] == step; }

// A shown calibration screen with its commands recorded; the result dialog,
// if one appears, is answered by `answer` (never answered: it counts only).
class CalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recording must start before any show, because the show sends step 0 and several tests count
    // their reports from that first one.
    sent.attach(&dlg);
    // Targets and geometry are computed here, before any show; CalSmallScreen reads the targets
    // right after this call without showing.
    dlg.setPrimaryScr(0);
    // The tests tick by hand; the screen's own 500 ms timer ticks only for
    // the test of its period. On a busy machine the show alone can outlast
    // a period, and that tick moved the animation and the countdown on.
    ASSERT_NE(tickTimer(), nullptr);
    // Only the link from the timeout to ontimer is cut; the timer itself still runs.
    // TimerTicksEveryHalfSecond connects it again.
    QObject::disconnect(tickTimer(), &QTimer::timeout, &dlg, &Calibration_Dlg::ontimer);
  }
  // Expects the screen to own exactly one QTimer; SetUp asserts the result is not null before
  // disconnecting from it.
  QTimer* tickTimer() { return tessaron::test::onlyTimer(dlg); }
  void TearDown() override {
    // Only a visible screen is hidden, so a test whose run already ended leaves nothing to undo
    // here.
    if (dlg.isVisible()) dlg.hide();
  }
  // Runs the frame's notices for points 1..4 and the check.
  void toCheck() {
    // Points 1 to 4 in order and then the check. On a shown screen this adds four step commands
    // and one check answer after the show's step 0.
    for (std::uint8_t n = 1; n <= 4; ++n) deliver(dlg, notice(n));
    deliver(dlg, notice(p::cal::kCheck));
  }
  std::vector<p::Report> sentSince(std::size_t from) const {
    // `from` must not exceed the number of recorded reports. For example, sentSince(1) skips the
    // step 0 that the show sent.
    return {sent.reports.begin() + std::ptrdiff_t(from), sent.reports.end()};
  }
  Calibration_Dlg dlg;
  CommandRecorder sent;
};

// Answers the result dialog with Yes or No as soon as it is shown, after
// `inside` has run in its modal loop.
struct ResultAnswer {
  ResultAnswer(bool yes, std::function<void()> inside = {})
      : watcher([yes, inside](CalEnd_dlg* d) {
          if (inside) inside();
          // "pushButton" is the Yes button and "Nobtn" the No button, as the result-dialog tests
          // below also use them.
          QTest::mouseClick(d->findChild<QPushButton*>(yes ? "pushButton" : "Nobtn"), Qt::LeftButton);
        }) {}
  // shown counts each appearance of a result dialog, which lets a test assert that exactly one
  // question was asked.
  ShownWatcher<CalEnd_dlg> watcher;
};

}  // namespace

// ---- rules -----------------------------------------------------------------------

TEST(CalRules, TargetsStandOneEighthInFromEachCornerDividingFirst) {
  struct Case {
    int W, H;
    std::array<QPoint, 4> want;
  };
  // Dividing first truncates. For 1366 x 768, 1366 / 8 is 170, so the right-hand x is 7 * 170 =
  // 1190 rather than 7 * 1366 / 8 = 1195. The y values are 96 and 7 * 96 = 672.
  const Case cases[] = {
      {1920, 1080, {QPoint(240, 135), QPoint(1680, 135), QPoint(1680, 945), QPoint(240, 945)}},
      {1366, 768, {QPoint(170, 96), QPoint(1190, 96), QPoint(1190, 672), QPoint(170, 672)}},
      {1280, 1024, {QPoint(160, 128), QPoint(1120, 128), QPoint(1120, 896), QPoint(160, 896)}},
      {3840, 2160, {QPoint(480, 270), QPoint(3360, 270), QPoint(3360, 1890), QPoint(480, 1890)}},
  };
  for (const Case& c : cases) EXPECT_EQ(cal::targetCentres(c.W, c.H), c.want) << c.W << "x" << c.H;
}

TEST(CalRules, PlacementCoversOneScreenSeveralScreensScalingAndUnknownNumbers) {
  // The first rect is the screen's geometry and the second a smaller area inside it. The second
  // rect's top-left is where a screen among several is moved to, as the right screen's (1920, 30)
  // shows. The last value is the scale factor.
  const cal::ScreenInfo left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0};
  const cal::ScreenInfo right{QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994), 1.0};
  const cal::ScreenInfo scaled{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), 2.0};
  struct Case {
    const char* name;
    std::vector<cal::ScreenInfo> screens;
    int number;
    p::CalGeometry want;
    bool several;
    QPoint moveTo;
  };
  // The first four numbers are the chosen screen's rectangle and the last two the desktop's
  // extent. Two screens side by side give 1920 + 1280 = 3200 wide and max(1080, 1024) = 1080 high.
  // An out-of-range number such as 7 or -1 falls back to screen 0, and scale 2.0 doubles every
  // size.
  const Case cases[] = {
      {"one screen", {left}, 0, {0, 0, 1920, 1080, 1920, 1080}, false, {}},
      {"second of two", {left, right}, 1, {1920, 0, 1280, 1024, 3200, 1080}, true, QPoint(1920, 30)},
      {"first of two", {left, right}, 0, {0, 0, 1920, 1080, 3200, 1080}, true, QPoint(0, 0)},
      {"unknown number", {left, right}, 7, {0, 0, 1920, 1080, 3200, 1080}, true, QPoint(0, 0)},
      {"no screen number", {left, right}, -1, {0, 0, 1920, 1080, 3200, 1080}, true, QPoint(0, 0)},
      {"scaled by two", {scaled}, 0, {0, 0, 3840, 2160, 3840, 2160}, false, {}},
  };
  for (const Case& c : cases) {
    const auto got = cal::placeCalibration(c.screens, c.number);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->area, c.want) << c.name;
    EXPECT_EQ(got->several, c.several) << c.name;
    // moveTo is compared only when several screens are present; for one screen the test leaves it
    // unchecked.
    if (c.several) {
      EXPECT_EQ(got->moveTo, c.moveTo) << c.name;
    }
  }
  EXPECT_FALSE(cal::placeCalibration({}, 0)) << "no screen leaves the geometry as it was";
}

TEST(CalRules, NoticesAreTakenOncePerStepAndInOrderOnly) {
  using N = cal::Notice;
  // Handled holds one flag per step: indices 0 to 3 for the points, 4 for the check and 5 for the
  // end. The test sets the flags by hand after each accepted notice.
  cal::Handled h{};
  // With nothing handled, only the begin notice is taken. A point out of order, the check and the
  // end all decide None.
  EXPECT_EQ(cal::decideNotice(notice(2), h).kind, N::None) << "point 2 before point 1";
  EXPECT_EQ(cal::decideNotice(notice(p::cal::kCheck), h).kind, N::None);
  EXPECT_EQ(cal::decideNotice(p::encodeCalEndNotice(0, 0), h).kind, N::None);
  EXPECT_EQ(cal::decideNotice(notice(0), h).kind, N::Begin);
  EXPECT_EQ(cal::decideNotice(p::encodeAdcRead(), h).kind, N::None) << "other groups";
  for (int n = 1; n <= 4; ++n) {
    const auto d = cal::decideNotice(notice(std::uint8_t(n)), h);
    EXPECT_EQ(d.kind, N::Point);
    EXPECT_EQ(d.point, n);
    // A point is taken only while its own flag is clear and the point before it is done. Setting
    // flag n-1 therefore blocks a repeat of point n and opens point n+1.
    h[std::size_t(n - 1)] = true;
    EXPECT_EQ(cal::decideNotice(notice(std::uint8_t(n)), h).kind, N::None) << "repeated point " << n;
  }
  // The check is taken only once all four point flags are set. After it, only the end is taken,
  // and once h[5] is set nothing but the begin notice is.
  EXPECT_EQ(cal::decideNotice(notice(p::cal::kCheck), h).kind, N::Check);
  h[4] = true;
  EXPECT_EQ(cal::decideNotice(notice(p::cal::kCheck), h).kind, N::None);
  EXPECT_EQ(cal::decideNotice(p::encodeCalEndNotice(0, 0), h).kind, N::End);
  h[5] = true;
  EXPECT_EQ(cal::decideNotice(p::encodeCalEndNotice(0, 0), h).kind, N::None);
  EXPECT_EQ(cal::decideNotice(notice(0), h).kind, N::Begin) << "the begin notice is always traced";
}

TEST(CalRules, CountdownTextsRunFromThirtyToZeroInHalfSeconds) {
  // The text is 30 - (ticks + 1) / 2 with integer division, padded to two digits. For example, 3
  // ticks give 30 - 2 = 28, 41 ticks give 30 - 21 = 9 shown as 09, and 60 ticks give 0, the same
  // as 59.
  const std::pair<int, const char*> cases[] = {{0, "30"}, {1, "29"}, {2, "29"}, {3, "28"},
                                               {40, "10"}, {41, "09"}, {59, "00"}, {60, "00"}};
  for (const auto& [ticks, text] : cases) EXPECT_EQ(cal::countdownText(ticks), QString(text)) << ticks;
}

// ---- the screen on one 1920 x 1080 screen ---------------------------------------------

TEST_F(CalFixture, ShowingSendsStepZeroFullScreenHalfTransparent) {
  dlg.show();
  // The show alone sends exactly one report, step 0, before any notice arrives.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.reports[0], p::encodeCalStep(0));
  EXPECT_TRUE(dlg.windowState() & Qt::WindowFullScreen);
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  // The grab is taken only after showSettled succeeds. An alpha near 128 out of 255, within 2, is
  // the half-transparent layer.
  EXPECT_NEAR(dlg.grab().toImage().pixelColor(960, 300).alpha(), 128, 2) << "the layer is half transparent";
  EXPECT_EQ(dlg.windowTitle(), QString("Quintor"));
  // scrCnt is the number of screens seen at setPrimaryScr, one in this group's configuration.
  EXPECT_EQ(Probe::scrCnt(dlg), 1);
  EXPECT_EQ(Probe::pointStep(dlg), 0);
  EXPECT_EQ(Probe::timeStep(dlg), 0);
}

TEST_F(CalFixture, NoticeTableAnswersEachStepOnceWithTraceLines) {
  dlg.show();
  LogCapture trace;
  // A point before its predecessor and a begin notice both send nothing, so only the show's step 0
  // is recorded at the next check.
  deliver(dlg, notice(2));  // before point 1: ignored
  deliver(dlg, notice(0));
  EXPECT_EQ(sent.size(), 1u);
  deliver(dlg, notice(1));
  deliver(dlg, notice(1));  // repeated: nothing more
  // After point 1 the target index stays 0. Point n moves it to n - 1, so it reaches 3 at point 4.
  EXPECT_EQ(Probe::pointStep(dlg), 0);
  deliver(dlg, notice(2));
  EXPECT_EQ(Probe::pointStep(dlg), 1);
  deliver(dlg, notice(3));
  deliver(dlg, notice(3));
  deliver(dlg, notice(4));
  EXPECT_EQ(Probe::pointStep(dlg), 3);
  deliver(dlg, notice(p::cal::kCheck));
  deliver(dlg, notice(p::cal::kCheck));
  EXPECT_EQ(Probe::pointStep(dlg), 3) << "the check leaves the target on the bottom-left point";

  const auto cmds = sentSince(1);
  // After step 0 come steps 1 to 4 and one check answer. On a single 1920 x 1080 screen, the
  // answer carries the whole screen as both the area and the desktop.
  ASSERT_EQ(cmds.size(), 5u);
  for (std::uint8_t n = 1; n <= 4; ++n) EXPECT_EQ(cmds[n - 1], p::encodeCalStep(n));
  EXPECT_EQ(cmds[4], p::encodeCalCheckAnswer({0, 0, 1920, 1080, 1920, 1080}));
  // Each accepted step is traced once with a trailing newline. The repeats and the early point 2
  // leave no line.
  EXPECT_EQ(trace.debugLines(), (std::vector<QString>{"CAL_BEGIN\n", "CAL_STEP1\n", "CAL_STEP2\n", "CAL_STEP3\n",
                                               "CAL_STEP4\n", "CAL_CHECK\n"}));
  // 1920 / 8 = 240 and 1080 / 8 = 135. Target 2 sits at seven times those values, 1680 and 945.
  EXPECT_EQ(Probe::target(dlg, 0), QPoint(240, 135));
  EXPECT_EQ(Probe::target(dlg, 2), QPoint(1680, 945));
}

// The frame repeats its begin notice until the first touch (about 9 times a
// second): the trace says it once per run.
TEST_F(CalFixture, RepeatedBeginNoticeIsTracedOncePerRun) {
  dlg.show();
  LogCapture trace;
  // Nine begin notices and three repeats of point 1 give one line each for the begin and the
  // point.
  for (int i = 0; i < 9; ++i) deliver(dlg, notice(0));
  deliver(dlg, notice(1));
  for (int i = 0; i < 3; ++i) deliver(dlg, notice(1));
  dlg.hide();
  // Hide and show start a new run, so the begin notice is traced again; the show clears the
  // once-only mark.
  dlg.show();
  for (int i = 0; i < 3; ++i) deliver(dlg, notice(0));
  EXPECT_EQ(trace.debugLines(), (std::vector<QString>{"CAL_BEGIN\n", "CAL_STEP1\n", "CAL_BEGIN\n"}));
}

TEST_F(CalFixture, OtherReportsPassWithoutEffect) {
  dlg.show();
  // Light counts, an ADC reply and an empty read are not calibration notices, and none adds a
  // report to the show's single one.
  deliver(dlg, p::encodeLightCounts({96, 54}));
  deliver(dlg, p::encodeAdcReply({}));
  deliver(dlg, p::Report{});  // an empty read
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CalFixture, EndNoticeAsksOnceAndYesSaves) {
  dlg.show();
  toCheck();
  const std::size_t before = sent.size();
  // The value -1 means the callback never ran. A 0 after the answer proves it ran and the nested
  // deliveries sent nothing.
  int nestedWrites = -1;
  ResultAnswer yes(true, [&] {
    // Reports keep arriving while the question is open: none may act again.
    for (int i = 0; i < 5; ++i) deliver(dlg, p::encodeCalEndNotice(0xFE, 0x03));
    deliver(dlg, notice(1));
    deliver(dlg, notice(p::cal::kCheck));
    nestedWrites = int(sent.size() - before);
  });
  LogCapture trace;
  // The end notice opens the modal question. deliver returns only after the watcher has answered
  // Yes, so the checks below see the finished run.
  deliver(dlg, p::encodeCalEndNotice(0xFE, 0x03));

  // Answering Yes hides the screen and sends only the save command.
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(yes.watcher.shown, 1);
  EXPECT_EQ(nestedWrites, 0);
  const auto cmds = sentSince(before);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0], p::encodeCalSave());
  EXPECT_NE(std::find(trace.debugLines().begin(), trace.debugLines().end(), QString("SendCalSave")), trace.debugLines().end());
  // 0xFE read as signed is -2, with magnitude 2, and 0x03 is 3. The deviation is (2 + 3) / 2 = 2,
  // and the accuracy line shows 100 - 2 = 98%.
  EXPECT_EQ(Probe::deviation(dlg), 2);
  ASSERT_GE(trace.debugLines().size(), 2u);
  EXPECT_EQ(trace.debugLines()[0], QString("CAL_END\n"));
  EXPECT_EQ(trace.debugLines()[1], QString("Calibration accuracy: 98%\n"));

  // A stale end notice after the run shows nothing again.
  deliver(dlg, p::encodeCalEndNotice(0xFE, 0x03));
  EXPECT_EQ(yes.watcher.shown, 1);
  EXPECT_EQ(sent.size(), before + 1);
}

TEST_F(CalFixture, NoResets) {
  dlg.show();
  toCheck();
  const std::size_t before = sent.size();
  ResultAnswer no(false);
  LogCapture trace;
  // 0x80 is -128, with magnitude 128, and 0x7F is 127. The deviation is 255 / 2 = 127, well above
  // the bound of 5.
  deliver(dlg, p::encodeCalEndNotice(0x80, 0x7F));
  EXPECT_EQ(no.watcher.shown, 1);
  ASSERT_EQ(sent.size(), before + 1);
  // Answering No sends one reset and nothing else.
  EXPECT_EQ(sent.reports.back(), p::encodeCalReset());
  EXPECT_EQ(Probe::deviation(dlg), 127);
  // Above the bound, the trace holds only CAL_END with no accuracy line.
  EXPECT_EQ(trace.debugLines(), std::vector<QString>{"CAL_END\n"}) << "no accuracy line above the bound";
}

TEST_F(CalFixture, DeviationIsHalfTheSumOfTheSignedMagnitudes) {
  const std::tuple<std::uint8_t, std::uint8_t, int> cases[] = {
      {0xFE, 0x03, 2}, {0x80, 0x7F, 127}, {0x00, 0x00, 0}, {0x05, 0x06, 5}, {0xFF, 0xFF, 1}};
  for (const auto& [b4, b5, want] : cases) {
    // Each case shows the screen again and runs to the check. A fresh ResultAnswer per case makes
    // shown equal 1 for that case alone.
    dlg.show();
    toCheck();
    ResultAnswer no(false);
    deliver(dlg, p::encodeCalEndNotice(b4, b5));
    EXPECT_EQ(Probe::deviation(dlg), want) << int(b4) << "," << int(b5);
    EXPECT_EQ(no.watcher.shown, 1);
  }
}

TEST_F(CalFixture, EscapeSendsExactlyOneResetAndNoQuestion) {
  // Escape at the start, in the middle and right after the check.
  for (int notices : {0, 2, 5}) {
    // Clearing per case makes `before` count only this run's reports.
    sent.clear();
    dlg.show();
    for (int n = 1; n <= notices; ++n) deliver(dlg, notice(std::uint8_t(n)));
    const std::size_t before = sent.size();
    // The watcher closes any result dialog that appears, so an unexpected question cannot block
    // the loop, and shown still counts it.
    ShownWatcher<CalEnd_dlg> watcher([](CalEnd_dlg* d) { d->close(); });
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible()) << notices;
    EXPECT_EQ(watcher.shown, 0) << notices;
    // Escape adds exactly one report, the reset, whether it comes at the start, after two points
    // or after five notices.
    ASSERT_EQ(sent.size(), before + 1) << notices;
    EXPECT_EQ(sent.reports.back(), p::encodeCalReset()) << notices;
  }
}

TEST_F(CalFixture, ClosingForAnUnlinkResetsWithoutQuestion) {
  dlg.show();
  deliver(dlg, notice(1));
  ShownWatcher<CalEnd_dlg> watcher([](CalEnd_dlg* d) { d->close(); });
  dlg.close();
  dlg.close();  // closing a hidden screen does nothing more
  EXPECT_EQ(watcher.shown, 0);
  // Three reports: step 0 from the show, step 1 for the point and one reset from the first close.
  // The second close on a hidden screen adds nothing.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.reports.back(), p::encodeCalReset());
}

TEST_F(CalFixture, SixtiethTickEndsTheRunWithReset) {
  dlg.show();
  deliver(dlg, notice(1));
  ShownWatcher<CalEnd_dlg> watcher([](CalEnd_dlg* d) { d->close(); });
  LogCapture trace;
  // After 59 ticks the countdown is 30 - 60 / 2 = 0, shown as 00. The screen stays up and nothing
  // is traced or sent.
  for (int i = 0; i < 59; ++i) dlg.ontimer();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(cal::countdownText(Probe::timeStep(dlg)), QString("00"));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(trace.debugLines().empty());
  // Tick 60 ends the run. It hides the screen, sends the reset as the third report and traces the
  // reason without a trailing newline.
  dlg.ontimer();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(trace.debugLines(), std::vector<QString>{"Calibration timed out: old calibration kept"})
      << "the trace says why the run ended";
  // A timed-out run asks no question; the old calibration is kept without the result dialog.
  EXPECT_EQ(watcher.shown, 0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.reports.back(), p::encodeCalReset());
  // A later show starts afresh: the countdown and the steps.
  dlg.show();
  EXPECT_EQ(Probe::timeStep(dlg), 0);
  EXPECT_EQ(sent.reports.back(), p::encodeCalStep(0));
  deliver(dlg, notice(1));
  EXPECT_EQ(sent.reports.back(), p::encodeCalStep(1)) << "the step flags were cleared by the show";
}

TEST_F(CalFixture, TimerTicksEveryHalfSecond) {
  // Restores the link that SetUp cut, so only the screen's own timer drives ontimer here.
  QObject::connect(tickTimer(), &QTimer::timeout, &dlg, &Calibration_Dlg::ontimer);
  // From before the show, which starts the timer: a show that takes its time
  // (a busy machine) must not count against the two ticks.
  const auto start = std::chrono::steady_clock::now();
  dlg.show();
  // Two ticks at the 500 ms period need about 1000 ms. The 900 ms lower bound leaves room for
  // timer slack, and 10 s caps the wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Probe::timeStep(dlg) >= 2; }, 10000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(CalFixture, MinimisingIsNoEndAndRestoringNoNewRun) {
  dlg.show();
  deliver(dlg, notice(1));
  const std::size_t before = sent.size();
  // Minimising and then restoring to fullscreen must send nothing and must keep the target index
  // at 0.
  dlg.setWindowState(dlg.windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
  dlg.setWindowState((dlg.windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  QCoreApplication::processEvents();
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(Probe::pointStep(dlg), 0);
  deliver(dlg, notice(2));
  // The run goes on after the restore, so point 2 still goes out as step 2.
  EXPECT_EQ(sent.reports.back(), p::encodeCalStep(2)) << "the run goes on";
}

TEST_F(CalFixture, CanvasShowsTargetOnBlueAndFollowsTheSteps) {
  // No earlier show happens in this test; the grab follows a successful showSettled and covers the
  // whole 1920 x 1080 screen.
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  QImage img = dlg.grab().toImage();
  ASSERT_EQ(img.size(), QSize(1920, 1080));
  EXPECT_EQ(canvasColor(img, 960, 300), QColor(0, 0, 255));
  // Target 0 is at (240, 135). White 32 px to its right is phase 0's outer circle, while 40 px to
  // its right stays blue until the circle grows.
  EXPECT_EQ(canvasColor(img, 240, 135), QColor(Qt::white)) << "the cross meets at the target centre";
  EXPECT_EQ(canvasColor(img, 240 + 32, 135), QColor(Qt::white)) << "outer circle of phase 0";
  EXPECT_EQ(canvasColor(img, 240 + 40, 135), QColor(0, 0, 255));
  dlg.ontimer();
  // Two manual ticks grow the outer circle from 32 to 40, so the pixel 40 px to the right turns
  // white.
  dlg.ontimer();  // phase 2: the outer circle has grown to 40
  img = dlg.grab().toImage();
  EXPECT_EQ(canvasColor(img, 240 + 40, 135), QColor(Qt::white));

  for (std::uint8_t n = 1; n <= 4; ++n) deliver(dlg, notice(n));
  deliver(dlg, notice(p::cal::kCheck));
  img = dlg.grab().toImage();
  // After all points and the check, the white centre moves to the bottom-left target (240, 945)
  // and the first target turns blue.
  EXPECT_EQ(canvasColor(img, 240, 945), QColor(Qt::white)) << "bottom-left after the check";
  EXPECT_EQ(canvasColor(img, 240, 135), QColor(0, 0, 255));
  // The countdown and the hint are written around the middle.
  int white = 0;
  // A 400 x 120 box around the middle holds 48000 pixels. More than 500 white ones means text was
  // drawn there, without fixing its exact shape.
  for (int y = 1080 / 2 - 60; y < 1080 / 2 + 60; ++y)
    for (int x = 1920 / 2 - 200; x < 1920 / 2 + 200; ++x) white += canvasColor(img, x, y) == QColor(Qt::white);
  EXPECT_GT(white, 500);
}

// ---- the result dialog ------------------------------------------------------------------

TEST(CalResult, StartsAtTenAndCountsDownToZero) {
  CalEnd_dlg d;
  auto* no = d.findChild<QPushButton*>("Nobtn");
  // The dialog starts with 10 on the No button.
  EXPECT_EQ(no->text(), QString("No = 10"));
  EXPECT_EQ(d.windowTitle(), QString("Quintor"));
  // Equal minimum and maximum sizes make the dialog a fixed 421 x 106.
  EXPECT_EQ(d.minimumSize(), QSize(421, 106));
  EXPECT_EQ(d.maximumSize(), QSize(421, 106));
  const std::pair<int, const char*> cases[] = {{1, "No = 9"}, {5, "No = 5"}, {10, "No = 0"}};
  int done = 0;
  for (const auto& [ticks, text] : cases) {
    // `done` carries over between cases, so ticks are cumulative: 1, then 4 more up to 5, then 5
    // more up to 10. The label shows 10 minus the ticks so far.
    for (; done < ticks; ++done) d.ontimer();
    EXPECT_EQ(no->text(), QString(text));
  }
}

TEST(CalResult, EleventhTickClosesWithNo) {
  CalEnd_dlg d;
  bool lineVisible = true;
  // CalEnd runs a modal loop, so this zero-delay single shot fires inside it, while the dialog is
  // shown.
  QTimer::singleShot(0, &d, [&] {
    lineVisible = d.findChild<QLabel*>("L1_lab")->isVisible();
    for (int i = 0; i < 10; ++i) d.ontimer();
    EXPECT_TRUE(d.isVisible()) << "still open at 0";
    // The eleventh tick ends the dialog with No, which makes CalEnd return false.
    d.ontimer();
  });
  EXPECT_FALSE(d.CalEnd(2));
  EXPECT_TRUE(lineVisible);
}

// The first line shows the composed accuracy, or the advice to calibrate
// again above the bound of 5.
TEST(CalResult, FirstLineShowsTheAccuracyOrTheAdvice) {
  // Deviations up to 5 show 100 minus the deviation with a full stop. A deviation of 6 or more
  // shows the advice instead.
  const std::pair<int, const char*> cases[] = {
      {0, "Calibration accuracy: 100%."},
      {2, "Calibration accuracy: 98%."},
      {5, "Calibration accuracy: 95%."},
      {6, "Calibration error is too large.We recommend calibrate it again."},
      {50, "Calibration error is too large.We recommend calibrate it again."}};
  for (const auto& [deviation, text] : cases) {
    SCOPED_TRACE(deviation);
    CalEnd_dlg d;
    QString shown;
    bool visible = false;
    QTimer::singleShot(0, &d, [&] {
      auto* line = d.findChild<QLabel*>("L1_lab");
      shown = line->text();
      // A visible label is not enough; it must also lie inside the dialog's rectangle to be seen.
      visible = line->isVisible() && line->geometry().intersects(d.rect());
      // Closing ends the modal loop; CalEnd's return value is not the subject of this test.
      d.close();
    });
    d.CalEnd(deviation);
    EXPECT_EQ(shown, QString(text));
    EXPECT_TRUE(visible);
  }
}

TEST(CalResult, AnswersByButtonEscapeAndClose) {
  struct Case {
    const char* name;
    std::function<void(CalEnd_dlg&)> act;
    bool want;
  };
  // Yes still counts after the countdown has reached 0. No, Escape and the close button all end
  // with No.
  const Case cases[] = {
      {"Yes", [](CalEnd_dlg& d) { QTest::mouseClick(d.findChild<QPushButton*>("pushButton"), Qt::LeftButton); }, true},
      {"Yes at 0",
       [](CalEnd_dlg& d) {
         for (int i = 0; i < 10; ++i) d.ontimer();
         QTest::mouseClick(d.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
       },
       true},
      {"No", [](CalEnd_dlg& d) { QTest::mouseClick(d.findChild<QPushButton*>("Nobtn"), Qt::LeftButton); }, false},
      {"Escape", [](CalEnd_dlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
      {"close button", [](CalEnd_dlg& d) { d.close(); }, false},
  };
  for (const Case& c : cases) {
    // Each action runs with one deviation under the bound of 5 and one over it, so both texts of
    // the first line are covered.
    for (int deviation : {2, 50}) {
      CalEnd_dlg d;
      bool lineVisible = true;
      QTimer::singleShot(0, &d, [&] {
        lineVisible = d.findChild<QLabel*>("L1_lab")->isVisible();
        c.act(d);
      });
      EXPECT_EQ(d.CalEnd(deviation), c.want) << c.name;
      EXPECT_TRUE(lineVisible) << c.name << ": the first line is shown";
    }
  }
}

TEST(CalResult, RealCountdownClosesAfterTenSecondsWithNo) {
  const auto start = std::chrono::steady_clock::now();
  CalEnd_dlg d;
  QTimer guard;
  // No tick is driven by hand here; the dialog's own timer must close it with No after ten
  // seconds.
  guard.setSingleShot(true);
  // If the countdown never ends, the 20 s guard fails the test and closes the dialog, so the modal
  // loop cannot hang.
  QObject::connect(&guard, &QTimer::timeout, &d, [&] { ADD_FAILURE() << "no close after 20 s"; d.close(); });
  guard.start(20000);
  EXPECT_FALSE(d.CalEnd(0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ---- other screen layouts (each group runs under its own screen configuration) ----------

namespace {
p::CalGeometry runToCheck(Calibration_Dlg& dlg, CommandRecorder& sent) {
  // Each call shows the screen, which starts a fresh run with step 0, then takes it to the check.
  dlg.show();
  for (std::uint8_t n = 1; n <= 4; ++n) deliver(dlg, notice(n));
  deliver(dlg, notice(p::cal::kCheck));
  EXPECT_TRUE(isCommand(sent.reports.back(), p::cal::kCheck));
  // Decodes the geometry sent with the check answer. A report that does not decode yields a
  // value-initialised CalGeometry, which no expected value below equals.
  const auto g = p::decodeCalCheckAnswer(sent.reports.back());
  // Hides the screen afterwards so the next show or setPrimaryScr starts from a hidden screen.
  dlg.hide();
  return g.value_or(p::CalGeometry{});
}
}  // namespace

TEST(CalSmallScreen, RightHandTargetsAt1190And672) {
  Calibration_Dlg dlg;
  CommandRecorder sent;
  sent.attach(&dlg);
  dlg.setPrimaryScr(0);
  // This group runs under the 1366 x 768 configuration. The right-hand x is 7 * (1366 / 8) = 1190
  // and the lower y is 7 * (768 / 8) = 672.
  EXPECT_EQ(Probe::target(dlg, 1), QPoint(1190, 96));
  EXPECT_EQ(Probe::target(dlg, 2), QPoint(1190, 672));
  EXPECT_EQ(runToCheck(dlg, sent), (p::CalGeometry{0, 0, 1366, 768, 1366, 768}));
}

TEST(CalTwoScreens, SecondScreenIsCalibratedWithinTheWholeDesktop) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  Calibration_Dlg dlg;
  CommandRecorder sent;
  sent.attach(&dlg);
  dlg.setPrimaryScr(1);
  // scrCnt is 2 here, so the check answer carries the whole desktop's extent as well as the chosen
  // screen.
  EXPECT_EQ(Probe::scrCnt(dlg), 2);
  // The second screen is 1280 x 1024, so its targets are at 160 and 1120 across and 128 and 896
  // down, relative to that screen.
  const std::array<QPoint, 4> want{QPoint(160, 128), QPoint(1120, 128), QPoint(1120, 896), QPoint(160, 896)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Probe::target(dlg, i), want[std::size_t(i)]) << i;
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  // Once shown, the window sits on screen 1 and covers exactly its 1280 x 1024 pixels.
  EXPECT_EQ(dlg.screen(), QGuiApplication::screens().at(1));
  EXPECT_EQ(dlg.grab().size(), QSize(1280, 1024));
  dlg.hide();
  // The check answer adds the screen's x offset of 1920 and the 3200 x 1080 desktop.
  EXPECT_EQ(runToCheck(dlg, sent), (p::CalGeometry{1920, 0, 1280, 1024, 3200, 1080}));

  // Back to the first screen on the next run.
  dlg.setPrimaryScr(0);
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  EXPECT_EQ(dlg.screen(), QGuiApplication::screens().at(0));
  dlg.hide();
  EXPECT_EQ(runToCheck(dlg, sent), (p::CalGeometry{0, 0, 1920, 1080, 3200, 1080}));
}

TEST(CalScaled, FrameGetsDevicePixelsAndTargetsStayAtOneEighth) {
  // At a ratio of 2.0, the 1920 x 1080 logical screen is 3840 x 2160 device pixels. Targets, the
  // grab and the check answer all use device pixels.
  ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
  Calibration_Dlg dlg;
  CommandRecorder sent;
  sent.attach(&dlg);
  dlg.setPrimaryScr(0);
  // 3840 / 8 = 480 and 2160 / 8 = 270. Target 2 is at seven times those values, 3360 and 1890.
  EXPECT_EQ(Probe::target(dlg, 0), QPoint(480, 270)) << "device pixels";
  EXPECT_EQ(Probe::target(dlg, 2), QPoint(3360, 1890));
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  const QImage img = dlg.grab().toImage();
  ASSERT_EQ(img.size(), QSize(3840, 2160)) << "drawn at the screen's own pixels";
  EXPECT_EQ(canvasColor(img, 480, 270), QColor(Qt::white)) << "target centre at one eighth";
  EXPECT_EQ(canvasColor(img, 1920, 600), QColor(0, 0, 255));
  dlg.hide();
  EXPECT_EQ(runToCheck(dlg, sent), (p::CalGeometry{0, 0, 3840, 2160, 3840, 2160}));
}

int main(int argc, char** argv) { return tessaron::test::runQtTests(argc, argv); }
