// The Windows calibration screen's core against a simulated frame: whole runs
// on two screen sizes, the answers' sixteenths, the countdown, Escape, the
// time limit and an unplug, and the reader thread's end before the screen goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/calibration.h"
#include "tessaron/windows/sim_hid.h"

namespace tessaron::win {
namespace {

using namespace std::chrono_literals;
namespace p = tessaron::proto;

// A guard against a hang, not a time bound on the behaviour.
constexpr auto kHang = 20s;

// Everything the screen did to its window, in order, from either thread.
class EventLog {
 public:
  // Notifies every waiter after each append so that a WaitFor on another thread checks its event
  // again; both the GUI thread and the reader thread add here.
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  // Returns a copy taken under the lock, so a caller can scan the events while other threads keep
  // adding.
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  // Counts exact matches only, so "result 2" never counts a "result 20".
  int Count(const std::string& e) const {
    std::lock_guard<std::mutex> lock(m_);
    return int(std::count(events_.begin(), events_.end(), e));
  }
  // The predicate is checked before any wait, so an event logged earlier returns true at once;
  // false only after kHang without it.
  bool WaitFor(const std::string& e) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kHang, [&] { return std::count(events_.begin(), events_.end(), e) > 0; });
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Records timer intervals instead of running timers; nothing fires by itself, so the tests call
// OnTimer by hand.
class TestTimers : public TimerHost {
 public:
  // Starting an id that is already running just replaces its interval.
  void StartTimer(std::uintptr_t id, std::uint32_t ms) override {
    std::lock_guard<std::mutex> lock(m_);
    timers_[id] = ms;
  }
  void StopTimer(std::uintptr_t id) override {
    std::lock_guard<std::mutex> lock(m_);
    timers_.erase(id);
  }
  // The reader thread restarts timer 1 right after it hid the screen.
  bool WaitInterval(std::uintptr_t id, std::uint32_t ms) const {
    // TimerHost gives no notification, so the interval is polled every millisecond until it
    // matches or kHang has passed.
    const auto until = std::chrono::steady_clock::now() + kHang;
    while (Interval(id) != ms) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // 0 stands for a timer that is not running, whether it was stopped or never started.
  std::uint32_t Interval(std::uintptr_t id) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex m_;
  std::map<std::uintptr_t, std::uint32_t> timers_;
};

// Logs every view call in order, and can stall the reader thread's draws and keep the result
// dialog open until the screen closes it.
class TestView : public CalScreenView {
 public:
  explicit TestView(EventLog& log) : log_(log) {}
  void Reveal() override { log_.Add("reveal"); }
  // The drawing is stored before the hold, so Draws() already shows it while the reader waits, but
  // "draw N" reaches the log only after ReleaseReader; the order checks on "released" and "draw N"
  // rely on this.
  void Draw(const CalDrawing& d) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      draws_.push_back(d);
      // Only threads other than the one that called HoldReader wait, so the GUI thread's own draws
      // pass.
      if (holdReaderDraws_ && std::this_thread::get_id() != gui_) {
        // Set under the lock and announced, so WaitHeld sees that the reader is inside Draw.
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !holdReaderDraws_; });
      }
    }
    log_.Add("draw " + std::to_string(d.target));
  }
  bool RunResultDialog(int deviation) override {
    log_.Add("result " + std::to_string(deviation));
    // Unheld, the dialog answers at once with keep; with keep false the screen takes the path that
    // declines the result.
    if (!holdResult) return keep;
    // As the real dialog: open until answered or its countdown runs out
    // (here the hang guard stands for the countdown).
    std::unique_lock<std::mutex> lock(m_);
    // closed is true only when CloseResultDialog set the flag; after kHang it is false and the
    // dialog logs that it ran out.
    const bool closed = cv_.wait_for(lock, kHang, [&] { return closeRequested_; });
    // Released before logging, so this thread never holds this mutex and the log's mutex together.
    lock.unlock();
    log_.Add(closed ? "result closed as no" : "result ran out");
    // A held dialog always answers No, whether it was closed or ran out.
    return false;
  }
  void HideScreen() override { log_.Add("hide"); }
  void EndScreen() override { log_.Add("end"); }
  // Sets the flag under the same mutex as the wait above and wakes it, so the wake cannot slip in
  // before the wait.
  void CloseResultDialog() override {
    std::lock_guard<std::mutex> lock(m_);
    closeRequested_ = true;
    cv_.notify_all();
  }

  std::vector<CalDrawing> Draws() const {
    std::lock_guard<std::mutex> lock(m_);
    return draws_;
  }
  // Draws from the reader thread wait until ReleaseReader.
  void HoldReader() {
    // Must run on the thread that later calls Open and OnEscape or Close, and before Open, since
    // that thread is the one allowed through.
    std::lock_guard<std::mutex> lock(m_);
    gui_ = std::this_thread::get_id();
    holdReaderDraws_ = true;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kHang, [&] { return held_; });
  }
  void ReleaseReader() {
    std::lock_guard<std::mutex> lock(m_);
    // Clearing the flag lets every held draw finish and log its "draw N".
    holdReaderDraws_ = false;
    cv_.notify_all();
  }

  // The answer an unheld result dialog gives.
  bool keep = true;
  // When set, RunResultDialog waits for CloseResultDialog instead of answering keep.
  bool holdResult = false;

 private:
  EventLog& log_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<CalDrawing> draws_;
  bool holdReaderDraws_ = false;
  bool held_ = false;
  bool closeRequested_ = false;
  // A default id matches no thread until HoldReader sets it.
  std::thread::id gui_;
};

// Pauses are recorded, not slept, from either thread.
class LogPause : public Pause {
 public:
  explicit LogPause(EventLog& log) : log_(log) {}
  // Logs the length and returns at once, so a run never waits on real time.
  void SleepMs(std::uint32_t ms) override { log_.Add("sleep " + std::to_string(ms)); }

 private:
  EventLog& log_;
};

struct CalRig {
  // log is declared before pause and view, so it exists when they take it. The frame is attached
  // before the screen is built, because the screen's constructor receives hid.
  explicit CalRig(int w = 1920, int h = 1080, sim::FrameConfig cfg = {}) : frame(cfg), pause(log), view(log) {
    hid.AttachFrame(frame);
    screen = std::make_unique<CalibrationScreen>(hid, pause, timers, view, CalLayout(w, h));
  }
  // The screen goes first, while the frame, the view and the log that its reader thread may still
  // use exist.
  ~CalRig() { screen.reset(); }

  // The calibration commands the frame received, as "step" or "step x y".
  std::vector<std::string> Commands() const {
    // Each report reads as "byte1:byte2", and bytes 4 and 8 are added as "x,y" when either is
    // non-zero; a point at 0,0 would print bare.
    std::vector<std::string> out;
    for (const auto& r : frame.received()) {
      // Every report the frame received must carry the protocol's report id.
      EXPECT_EQ(r.report[0], p::kReportId);
      std::string s = std::to_string(r.report[1]) + ":" + std::to_string(r.report[2]);
      if (r.report[4] || r.report[8]) s += " " + std::to_string(r.report[4]) + "," + std::to_string(r.report[8]);
      out.push_back(s);
    }
    return out;
  }
  int Resets() const {
    const auto c = Commands();
    // "1:6" is the reset command in this notation.
    return int(std::count(c.begin(), c.end(), "1:6"));
  }

  sim::SimFrame frame;
  SimHidSystem hid;
  TestTimers timers;
  EventLog log;
  LogPause pause;
  TestView view;
  std::unique_ptr<CalibrationScreen> screen;
};

sim::FrameConfig Silent() {
  sim::FrameConfig c;
  // With silent set these runs give the notices themselves through inject, and the ticks draw the
  // screen.
  c.silent = true;
  return c;
}

// ---- layout and texts ---------------------------------------------------------

TEST(CalLayout, TargetsAndSizesOnTwoScreens) {
  struct Case {
    int w, h;
    CalPoint c1, c2, c3, c4;
    int crossHalf, erase;
    std::array<int, 3> phase1, phase2, phase3;
    CalPoint countdown, hint;
  } cases[] = {
      {1920, 1080, {240, 135}, {1680, 135}, {1680, 945}, {240, 945}, 48, 240, {87, 120, 48}, {87, 128, 40},
       {87, 137, 32}, {900, 480}, {760, 640}},
      // 1366/8 = 170: the right-hand x is 1190, not 1195; 768/8 = 96.
      {1366, 768, {170, 96}, {1190, 96}, {1190, 672}, {170, 672}, 34, 170, {62, 85, 34}, {62, 91, 28},
       {62, 97, 22}, {623, 324}, {483, 484}},
  };
  // The expected countdown origins are 60 left of and 60 above the centre (960-60 = 900, 540-60 =
  // 480), and the hints 200 left of and 100 below it (683-200 = 483, 384+100 = 484).
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const CalLayout l(c.w, c.h);
    EXPECT_EQ(l.Centre(1), c.c1);
    EXPECT_EQ(l.Centre(2), c.c2);
    EXPECT_EQ(l.Centre(3), c.c3);
    EXPECT_EQ(l.Centre(4), c.c4);
    EXPECT_EQ(l.CrossHalf(), c.crossHalf);
    EXPECT_EQ(l.EraseDiameter(), c.erase);
    EXPECT_EQ(l.Rings(1), c.phase1);
    EXPECT_EQ(l.Rings(2), c.phase2);
    EXPECT_EQ(l.Rings(3), c.phase3);
    // On both sizes the first drawing uses the phase-3 rings.
    EXPECT_EQ(l.FirstRings(), c.phase3);
    EXPECT_EQ(l.CountdownOrigin(), c.countdown);
    EXPECT_EQ(l.HintOrigin(), c.hint);
  }
}

// The calibration covers the monitor that holds the main dialog, and its
// targets are in that monitor's own terms.
TEST(CalibrationMonitor, TheMonitorThatHoldsMostOfTheMainDialog) {
  // The rect reads left, top, right, bottom (the right monitor is 3200-1920 = 1280 wide); the flag
  // marks the primary monitor.
  const MonitorArea left{{0, 0, 1920, 1080}, true};
  const MonitorArea right{{1920, 0, 3200, 1024}, false};
  const MonitorArea above{{-1280, -1024, 0, 0}, false};  // left of and above the primary one
  struct Case {
    const char* what;
    ScreenRect dialog;
    std::vector<MonitorArea> monitors;
    std::size_t chosen;
  } cases[] = {
      {"one monitor", {100, 100, 500, 400}, {left}, 0},
      {"on the second", {2000, 100, 2400, 400}, {left, right}, 1},
      {"on the second, listed first", {2000, 100, 2400, 400}, {right, left}, 0},
      {"across two, mostly on the first", {1700, 100, 2000, 400}, {left, right}, 0},
      {"across two, mostly on the second", {1800, 100, 2200, 400}, {left, right}, 1},
      {"across two, half and half: the first listed", {1720, 100, 2120, 400}, {left, right}, 0},
      {"negative coordinates", {-900, -700, -500, -400}, {left, right, above}, 2},
      {"partly above the primary one", {-200, -100, 200, 300}, {left, right, above}, 0},
      {"off-screen: the primary one", {5000, 5000, 5400, 5300}, {right, left}, 1},
      {"the gap below a shorter monitor: the primary one", {2000, 1030, 2400, 1060}, {right, left}, 1},
      {"an empty rectangle: the primary one", {2000, 100, 2000, 100}, {right, left}, 1},
  };
  // The cases pick the monitor with the largest overlap: 1700..2000 overlaps the left by 220 and
  // the right by 80 and takes 0; 1720..2120 overlaps each by 200 and takes the one listed first.
  // With no overlap at all, the primary one is taken wherever it is listed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CalibrationMonitor(c.dialog, c.monitors), c.chosen);
  }
  // On the second monitor the first target sits one eighth into it.
  const ScreenRect& m = right.rect;
  // The layout is built from the size alone, so the centres are relative to the monitor's own
  // origin: 1280/8 = 160 and 1024/8 = 128, not 1920+160.
  const CalLayout layout(m.Width(), m.Height());
  EXPECT_EQ(layout.Centre(1), (CalPoint{1280 / 8, 1024 / 8}));
}

TEST(CalColours, HighContrastTakesTheUsersColoursOpaque) {
  const std::uint32_t black = Rgb(0, 0, 0), yellow = Rgb(255, 255, 0);
  EXPECT_EQ(PickCalColours(false, black, yellow), (CalColours{cal_look::kBackground, cal_look::kForeground, 120}))
      << "the usual look ignores the system colours";
  // High contrast takes the system colours with alpha 255, where the usual look uses its own
  // colours at 120.
  EXPECT_EQ(PickCalColours(true, black, yellow), (CalColours{black, yellow, 255}));
}

TEST(CalResultPrompt, AccuracyLine) {
  struct Case {
    int deviation;
    std::wstring text;
  } cases[] = {
      {0, L"校准精度: 100% "},
      {2, L"校准精度: 98% "},
      {5, L"校准精度: 95% "},
      {6, L"校准误差过大，建议重新校准。"},
      {127, L"校准误差过大，建议重新校准。"},
  };
  // Up to a deviation of 5 the line shows 100 minus the deviation; from 6 it shows the advice to
  // calibrate again.
  for (const auto& c : cases) EXPECT_EQ(CalResultPrompt(c.deviation).AccuracyText(), c.text) << c.deviation;
}

TEST(CalResultPrompt, NoButtonCountsDownTenSecondsThenCloses) {
  CalResultPrompt prompt(2);
  EXPECT_EQ(prompt.NoText(), L"否 = 10");
  // Nine ticks return false, each taking one second off the No button's number.
  for (int left = 9; left >= 1; --left) {
    EXPECT_FALSE(prompt.Tick());
    EXPECT_EQ(prompt.NoText(), L"否 = " + std::to_wstring(left));
  }
  EXPECT_TRUE(prompt.Tick()) << "the tenth tick closes as No";
  EXPECT_EQ(prompt.NoText(), L"否 = 0");
}

// ---- whole runs -----------------------------------------------------------------

struct Screen {
  int w, h;
};

class WholeRun : public ::testing::TestWithParam<Screen> {};

TEST_P(WholeRun, AnswersCarrySixteenthsAndTargetsFollowTheNotices) {
  // Not silent: the simulated frame runs the whole exchange by itself.
  CalRig rig(GetParam().w, GetParam().h);
  const CalLayout& layout = rig.screen->Layout();
  rig.screen->Open();
  // "hide" comes from the reader thread after the result dialog, so once it is logged the exchange
  // is over.
  ASSERT_TRUE(rig.log.WaitFor("hide"));

  // The answers are the same on every screen: the frame knows its own edges.
  const std::vector<std::string> expected = {"1:0", "1:1 2,2", "1:2 14,2", "1:3 14,14", "1:4 2,14", "1:5"};
  // Start "1:0", the four points, then "1:5". The points are in sixteenths of the frame (2/16 =
  // 1/8 and 14/16 = 7/8), so they match on both sizes.
  EXPECT_EQ(rig.Commands(), expected);
  EXPECT_EQ(rig.frame.calibration().answers.size(), 5u) << "the frame accepted every answer";
  EXPECT_EQ(rig.log.Count("result 2"), 1) << "deviation of FE and 03";
  // The reader thread sets the tick timer to 100 ms once the screen is hidden.
  EXPECT_TRUE(rig.timers.WaitInterval(CalibrationScreen::kTickTimer, 100)) << "the close tick";
  EXPECT_EQ(rig.screen->ResultFlag(), 0);

  // The targets drawn on the notices, then none after the check.
  std::vector<int> targets;
  for (const auto& d : rig.view.Draws()) targets.push_back(d.target);
  EXPECT_EQ(targets, (std::vector<int>{1, 2, 3, 4, 0}));
  // The notice of each target resets the rings to phase 1.
  for (const auto& d : rig.view.Draws()) EXPECT_EQ(d.rings, layout.Rings(1)) << "a notice restarts the phase";

  // The next tick finds the countdown at 0 and ends the screen, sending nothing.
  rig.screen->OnTimer(CalibrationScreen::kTickTimer);
  EXPECT_EQ(rig.log.Count("end"), 1);
  EXPECT_EQ(rig.Commands(), expected) << "accepting sends nothing, not even 01 FF";
  EXPECT_FALSE(rig.screen->ReaderRunning());
  EXPECT_EQ(rig.frame.calibration().saves, 0);
  EXPECT_EQ(rig.frame.calibration().resets, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, WholeRun, ::testing::Values(Screen{1920, 1080}, Screen{1366, 768}),
                         [](const auto& param) {
                           return std::to_string(param.param.w) + "x" + std::to_string(param.param.h);
                         });

TEST(CalibrationScreen, DecliningSendsOneReset) {
  CalRig rig;
  // The result dialog answers No.
  rig.view.keep = false;
  rig.screen->Open();
  ASSERT_TRUE(rig.log.WaitFor("hide"));
  rig.screen->OnTimer(CalibrationScreen::kTickTimer);
  EXPECT_EQ(rig.log.Count("end"), 1);
  // The reader already sent the reset after No, and the tick that ends the screen must not send
  // another.
  EXPECT_EQ(rig.Resets(), 1) << "the reader's reset is not repeated by the cancel";
  EXPECT_EQ(rig.frame.calibration().resets, 1);
  EXPECT_EQ(rig.screen->ResultFlag(), 1);
}

TEST(CalibrationScreen, FirstDrawingThenTicksCountDownAndPulse) {
  CalRig rig(1920, 1080, Silent());
  rig.screen->Open();
  // Open starts the 500 ms tick and the 50 ms reveal timer.
  EXPECT_EQ(rig.timers.Interval(CalibrationScreen::kTickTimer), 500u);
  EXPECT_EQ(rig.timers.Interval(CalibrationScreen::kRevealTimer), 50u);
  rig.screen->OnTimer(CalibrationScreen::kRevealTimer);
  EXPECT_EQ(rig.timers.Interval(CalibrationScreen::kRevealTimer), 0u) << "timer 10 runs once";
  // Four ticks: the rings cycle through phases 1, 2, 3, 1 and the countdown text drops by one
  // every second tick, from 30 to 28.
  for (int i = 0; i < 4; ++i) rig.screen->OnTimer(CalibrationScreen::kTickTimer);
  const auto draws = rig.view.Draws();
  ASSERT_EQ(draws.size(), 5u);
  const CalLayout& l = rig.screen->Layout();
  EXPECT_EQ(draws[0].rings, l.FirstRings());
  EXPECT_EQ(draws[0].countdown, L"30  ");
  const std::array<int, 3> phases[] = {l.Rings(1), l.Rings(2), l.Rings(3), l.Rings(1)};
  const wchar_t* texts[] = {L"29  ", L"29  ", L"28  ", L"28  "};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[std::size_t(i) + 1].target, 1);
    EXPECT_EQ(draws[std::size_t(i) + 1].rings, phases[i]) << "tick " << i + 1;
    EXPECT_EQ(draws[std::size_t(i) + 1].countdown, texts[i]) << "tick " << i + 1;
  }
  // The reveal comes before any drawing.
  EXPECT_EQ(rig.log.Events().front(), "reveal");
}

// ---- ways out without a result --------------------------------------------------

enum class WayOut { Escape, TimeLimit, Unplug };

class EndsWithoutResult : public ::testing::TestWithParam<WayOut> {};

TEST_P(EndsWithoutResult, OneResetNoResultDialogReaderEnded) {
  CalRig rig(1920, 1080, Silent());
  rig.screen->Open();
  // One received command, the start, shows that the reader is running before the way out is taken.
  ASSERT_TRUE(rig.frame.waitReceived(1, kHang)) << "the start command";
  // Refusals counted before, so only the reset of the unplugged case counts.
  const int refusedBefore = rig.hid.WritesRefused();
  switch (GetParam()) {
    case WayOut::Escape: rig.screen->OnEscape(); break;
    case WayOut::TimeLimit:
      // None of the kCountdownStart ticks ends the screen, the last one draws "0", and only the
      // next one ends it.
      for (int i = 0; i < CalibrationScreen::kCountdownStart; ++i) {
        rig.screen->OnTimer(CalibrationScreen::kTickTimer);
        ASSERT_EQ(rig.log.Count("end"), 0) << "tick " << i + 1;
      }
      EXPECT_EQ(rig.view.Draws().back().countdown, L"0  ");
      rig.screen->OnTimer(CalibrationScreen::kTickTimer);
      break;
    case WayOut::Unplug:
      // The frame is gone; the next tick finds it missing and ends the screen.
      rig.frame.setPlugged(false);
      rig.screen->OnTimer(CalibrationScreen::kTickTimer);
      break;
  }
  EXPECT_EQ(rig.log.Count("end"), 1);
  EXPECT_FALSE(rig.screen->ReaderRunning());
  // rfind with position 0 is a starts-with test, so no event may begin with "result".
  for (const auto& e : rig.log.Events()) EXPECT_NE(e.rfind("result", 0), 0u) << "no result dialog";
  if (GetParam() == WayOut::Unplug) {
    // The reset never reaches the unplugged frame; it shows only as one refused write.
    EXPECT_EQ(rig.hid.WritesRefused() - refusedBefore, 1) << "one reset tried, on a frame that is gone";
  } else {
    EXPECT_EQ(rig.Resets(), 1);
    EXPECT_EQ(rig.Commands().back(), "1:6");
  }
  // Later ticks and keys change nothing.
  rig.screen->OnTimer(CalibrationScreen::kTickTimer);
  rig.screen->OnEscape();
  EXPECT_EQ(rig.log.Count("end"), 1);
  // The unplugged frame received no reset at all, so only the other ways are counted again.
  if (GetParam() != WayOut::Unplug) {
    EXPECT_EQ(rig.Resets(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, EndsWithoutResult, ::testing::Values(WayOut::Escape, WayOut::TimeLimit, WayOut::Unplug),
                         [](const auto& param) {
                           switch (param.param) {
                             case WayOut::Escape: return std::string("Escape");
                             case WayOut::TimeLimit: return std::string("TimeLimit");
                             case WayOut::Unplug: return std::string("Unplug");
                           }
                           return std::string();
                         });

// ---- notices in any order -------------------------------------------------------

TEST(CalibrationScreen, NoticesAreAnsweredInTheFramesOrderAndTheEndOnlyOnce) {
  CalRig rig(1920, 1080, Silent());
  rig.screen->Open();
  ASSERT_TRUE(rig.frame.waitReceived(1, kHang));
  // The screen answers a notice for target 3 before one for 2 with 3's point, in the frame's order
  // rather than the screen's.
  rig.frame.inject(p::encodeCalNotice(3));  // before 2
  ASSERT_TRUE(rig.frame.waitReceived(2, kHang));
  // A repeated notice gets the same answer again.
  rig.frame.inject(p::encodeCalNotice(3));  // again
  ASSERT_TRUE(rig.frame.waitReceived(3, kHang));
  // A report of another group reaches the reader and must draw and send nothing.
  p::Report other = p::encodeTouchReply(true);  // another group passes by
  rig.frame.inject(other);
  rig.frame.inject(p::encodeCalEndNotice(0x06, 0x06));
  ASSERT_TRUE(rig.log.WaitFor("hide"));
  // Arrives after the screen was hidden; the result dialog must not open a second time.
  rig.frame.inject(p::encodeCalEndNotice(0x01, 0x01));
  rig.frame.inject(p::encodeCalNotice(1));  // the countdown is 0: ignored
  rig.screen->OnTimer(CalibrationScreen::kTickTimer);
  EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"1:0", "1:3 14,14", "1:3 14,14"}));
  EXPECT_EQ(rig.log.Count("result 6"), 1);
  EXPECT_EQ(rig.log.Count("result 1"), 0) << "a second end notice is ignored";
  EXPECT_EQ(rig.log.Count("end"), 1);
}

// ---- the reader thread ends before the screen goes ---------------------------------

TEST(CalibrationScreen, EscapeWaitsForAReaderBusyLongerThanAPause) {
  CalRig rig(1920, 1080, Silent());
  // Called on this thread, so the reader's draws wait and this thread's pass.
  rig.view.HoldReader();
  rig.screen->Open();
  ASSERT_TRUE(rig.frame.waitReceived(1, kHang));
  // The reader answers target 1 with "1:1 2,2" and then blocks inside Draw.
  rig.frame.inject(p::encodeCalNotice(1));
  ASSERT_TRUE(rig.view.WaitHeld()) << "the reader is drawing target 1";
  // The reader stays busy well past the 100 ms a bare pause would give it.
  std::thread release([&] {
    std::this_thread::sleep_for(400ms);
    rig.log.Add("released");
    rig.view.ReleaseReader();
  });
  rig.screen->OnEscape();
  // OnEscape returns only once the reader has ended, 400 ms later here.
  EXPECT_FALSE(rig.screen->ReaderRunning());
  rig.screen.reset();  // the link goes with the screen
  rig.log.Add("destroyed");
  release.join();

  // The reader finished its answer before the reset, and nothing of the
  // screen was used after it ended.
  EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"1:0", "1:1 2,2", "1:6"}));
  const auto events = rig.log.Events();
  // Index of the first match, or the event count when it is absent, so a missing event makes the
  // order check fail.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("released"), at("draw 1"));
  EXPECT_LT(at("draw 1"), at("end"));
  // "end" second to last: nothing was logged between the end and the destruction, so no draw came
  // after the end.
  EXPECT_EQ(events[events.size() - 2], "end");
  EXPECT_EQ(events.back(), "destroyed");
}

// The program's close message destroys the screen's window without a cancel:
// the reader ends first and the frame still leaves its calibration run.
enum class Goes { Close, Destroyed };

class GoesWithoutCancel : public ::testing::TestWithParam<Goes> {};

TEST_P(GoesWithoutCancel, ReaderEndedThenOneReset) {
  CalRig rig(1920, 1080, Silent());
  rig.view.HoldReader();
  rig.screen->Open();
  ASSERT_TRUE(rig.frame.waitReceived(1, kHang));
  rig.frame.inject(p::encodeCalNotice(2));
  ASSERT_TRUE(rig.view.WaitHeld()) << "the reader is drawing target 2";
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    rig.log.Add("released");
    rig.view.ReleaseReader();
  });
  if (GetParam() == Goes::Close) {
    // Close must wait for the held reader just as Escape does.
    rig.screen->Close();
    EXPECT_FALSE(rig.screen->ReaderRunning());
    // A second Close must add no reset; the single "1:6" below covers it.
    rig.screen->Close();
  }
  // In the Destroyed case the destructor alone has to end the reader and send the reset.
  rig.screen.reset();
  rig.log.Add("destroyed");
  release.join();

  EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"1:0", "1:2 14,2", "1:6"}))
      << "the answer in hand, then one reset";
  EXPECT_EQ(rig.frame.calibration().resets, 1);
  // Neither Close nor the destruction calls EndScreen.
  EXPECT_EQ(rig.log.Count("end"), 0) << "the window is going already";
  const auto events = rig.log.Events();
  EXPECT_EQ(events.back(), "destroyed");
  // Iterators into the same vector compare by position; "released" must come before "draw 2".
  EXPECT_LT(std::find(events.begin(), events.end(), "released"), std::find(events.begin(), events.end(), "draw 2"));
  // Every link to the frame is closed by the end of the run.
  EXPECT_EQ(rig.hid.OpenHandles(), 0);
}

TEST_P(GoesWithoutCancel, AKeptCalibrationIsNotReset) {
  CalRig rig;
  rig.screen->Open();
  ASSERT_TRUE(rig.log.WaitFor("hide"));
  if (GetParam() == Goes::Close) rig.screen->Close();
  rig.screen.reset();
  // The result was kept, so neither Close nor the destruction resets the frame.
  EXPECT_EQ(rig.frame.calibration().resets, 0);
  EXPECT_EQ(rig.log.Count("end"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, GoesWithoutCancel, ::testing::Values(Goes::Close, Goes::Destroyed),
                         [](const auto& param) {
                           return std::string(param.param == Goes::Close ? "Close" : "Destroyed");
                         });

// Escape (or the close message) while the result dialog is open answers it
// as "否" instead of waiting out its countdown on the GUI thread.
TEST(CalibrationScreen, TheOpenResultDialogIsAnsweredNoFirst) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Close");
    CalRig rig(1920, 1080, Silent());
    // The dialog stays open on the reader thread until the screen closes it.
    rig.view.holdResult = true;
    rig.screen->Open();
    ASSERT_TRUE(rig.frame.waitReceived(1, kHang));
    // The end notice follows the start at once, with no point answered.
    rig.frame.inject(p::encodeCalEndNotice(0x02, 0x02));
    ASSERT_TRUE(rig.log.WaitFor("result 2"));
    // Either way out must call CloseResultDialog first; otherwise the reader waits kHang and logs
    // "result ran out".
    if (escape) {
      rig.screen->OnEscape();
    } else {
      rig.screen->Close();
    }
    EXPECT_FALSE(rig.screen->ReaderRunning());
    EXPECT_EQ(rig.log.Count("result closed as no"), 1);
    EXPECT_EQ(rig.log.Count("result ran out"), 0);
    // The reader never reaches the hide, because the held dialog returns No only when closed.
    EXPECT_EQ(rig.log.Count("hide"), 0) << "the way out ends the screen, not the reader";
    // Escape ends the screen itself, while Close leaves the window to the close message.
    EXPECT_EQ(rig.log.Count("end"), escape ? 1 : 0);
    // The No that closing gives is the one reset; the way out adds none.
    EXPECT_EQ(rig.Resets(), 1) << "No means one reset";
    EXPECT_EQ(rig.screen->ResultFlag(), 1);
  }
}

}  // namespace
}  // namespace tessaron::win
