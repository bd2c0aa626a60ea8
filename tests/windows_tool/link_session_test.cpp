// The main dialog's link state machine on simulated frames: the start, the
// thirteen-tick link-up, unlinks, the firmware gate, the mode-flag query and
// the reset to defaults.
#include "tool_fixture.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tessaron/windows/background_run.h"

namespace tessaron::win {
namespace {

// The frame starts unplugged. PlugIn and Unplug set the frame's own flag and attach or detach it
// from the simulated HID together.
class LinkSessionTest : public ToolFixture {
 protected:
  LinkSessionTest() {
    // The frame is plugged in later, while the program runs.
    frame.setPlugged(false);
    hid.DetachFrame(frame);
  }
  void PlugIn() {
    frame.setPlugged(true);
    hid.AttachFrame(frame);
  }
  void Unplug() {
    frame.setPlugged(false);
    hid.DetachFrame(frame);
  }
  // Ticks until linked (at most 20); the number of ticks it took.
  // The mode-flag query runs its steps (its pauses pass at once).
  void RunQuery(LinkSession& ls) {
    // The query's waits run on kQueryStepTimer, and RunSteps hands each firing to
    // OnQueryStepTimer.
    RunSteps(timers, tool::kQueryStepTimer, [&] { ls.OnQueryStepTimer(); });
  }
  // Returns the one-based tick on which Linked first turns true, or -1 if it never does within 20
  // ticks.
  int TicksToLink() {
    for (int i = 1; i <= 20; ++i) {
      session.Tick();
      if (session.Linked()) return i;
    }
    return -1;
  }

  SessionRules rules{ctx, timers};
  // rules and session use ctx and timers from the base fixture, which is built first. The last
  // argument is the Windows 7 or 8 switch that later rows vary.
  LinkSession session{ctx, view, rules, timers, true};
};

// With no frame, Start disables every button and leaves the release at 0.
TEST_F(LinkSessionTest, StartWithoutAFrameShowsTheUnlinkedState) {
  session.Start();
  EXPECT_EQ(view.Status(), status::kUnlinked);
  EXPECT_TRUE(view.AllDisabled());
  EXPECT_FALSE(session.Linked());
  EXPECT_EQ(state.release, 0);
}

// A frame present at Start links at once: its release is read, the four main buttons are enabled,
// and one command is sent with a 100 ms pause on the thread. Start itself sends no mode-flag
// query.
TEST_F(LinkSessionTest, StartWithAFrameLinksAtOnceAndTurnsTouchOn) {
  PlugIn();
  session.Start();
  EXPECT_TRUE(session.Linked());
  EXPECT_EQ(state.release, 0x2010);
  EXPECT_EQ(view.Status(), status::kLinked);
  for (auto b : {MainButton::Calibrate, MainButton::Settings, MainButton::MultiTouch, MainButton::Reset}) {
    EXPECT_TRUE(view.Enabled(b));
  }
  EXPECT_EQ(Sent(), std::vector<std::string>{"FC 06 01"});
  EXPECT_EQ(os.pauses, std::vector<std::uint32_t>{100});
  EXPECT_EQ(hid.OpenHandles(), 0) << "the link is closed after the start";
}

// With the Windows 7 or 8 switch false, MultiTouch stays disabled while Calibrate is enabled.
TEST_F(LinkSessionTest, MultiTouchButtonOnlyOnWindows7or8) {
  PlugIn();
  LinkSession other(ctx, view, rules, timers, false);
  other.Start();
  EXPECT_TRUE(view.Enabled(MainButton::Calibrate));
  EXPECT_FALSE(view.Enabled(MainButton::MultiTouch));
}

// A frame plugged in after Start is counted for twelve ticks, each showing the linking status and
// sending nothing. The thirteenth tick links, sets the count back to 0, hides the version once and
// starts the mode-flag query by itself. Only the 10 ms link-up pause runs on the thread; the
// query's two 50 ms waits go on the step timer.
TEST_F(LinkSessionTest, APluggedFrameLinksOnTheThirteenthTick) {
  session.Start();
  PlugIn();
  for (int i = 1; i <= 12; ++i) {
    session.Tick();
    ASSERT_FALSE(session.Linked()) << "tick " << i;
    EXPECT_EQ(session.TickCount(), i);
    EXPECT_EQ(view.Status(), status::kLinking);
  }
  EXPECT_TRUE(frame.received().empty()) << "nothing is sent while counting";
  session.Tick();
  EXPECT_TRUE(session.Linked());
  EXPECT_EQ(session.TickCount(), 0);
  EXPECT_EQ(view.Status(), status::kLinked);
  EXPECT_EQ(state.release, 0x2010);
  EXPECT_EQ(view.versionHides, 1);
  RunQuery(session);
  // Link-up: 10 ms; then, on the step timer, 50 ms before the mode-flag query
  // and its own 50 ms between the command and the read.
  EXPECT_EQ(os.pauses, std::vector<std::uint32_t>{10});
  EXPECT_EQ(timers.StartsOf(tool::kQueryStepTimer), (std::vector<std::uint32_t>{50, 50}));
  EXPECT_EQ(Sent(), std::vector<std::string>{"FC 08"});
  EXPECT_EQ(hid.OpenHandles(), 0);
}

// One tick without the frame after seven counted ticks drops the count to 0. After replugging, the
// count must run the full thirteen ticks again.
TEST_F(LinkSessionTest, AOneTickVanishDuringTheCountStartsItAgain) {
  session.Start();
  PlugIn();
  for (int i = 0; i < 7; ++i) session.Tick();
  Unplug();
  session.Tick();
  EXPECT_EQ(session.TickCount(), 0);
  EXPECT_EQ(view.Status(), status::kUnlinked);
  EXPECT_EQ(view.versionHides, 1);
  PlugIn();
  EXPECT_EQ(TicksToLink(), 13);
}

// With the col04 collection missing the frame is never counted: after 15 ticks the count is still
// 0.
TEST_F(LinkSessionTest, PresenceIsJudgedOnCol04AndTheCommandCollectionAlone) {
  session.Start();
  PlugIn();
  hid.SetCollectionPresent(frame, L"col04", false);
  for (int i = 0; i < 15; ++i) session.Tick();
  EXPECT_FALSE(session.Linked());
  EXPECT_EQ(session.TickCount(), 0);
}

// One tick without the frame undoes every state: the release goes back to 0, every button is
// disabled and the multi-touch text is restored. When the link came from the ticks the version is
// hidden a second time, since link-up already hid it once.
TEST_F(LinkSessionTest, UnlinkInEachState) {
  struct Case {
    const char* what;
    int ticksBefore;  // -1: linked at start
  };
  // Each case gets its own view, state, rules and session but shares the fixture's frame and HID.
  for (const Case c : {Case{"linked at start", -1}, Case{"counting", 5}, Case{"linked by the ticks", 13}}) {
    SCOPED_TRACE(c.what);
    RecordingView v;
    ToolState s;
    ToolContext cx{hid, registry, os, s};
    SessionRules r(cx, timers);
    LinkSession ls(cx, v, r, timers, true);
    if (c.ticksBefore < 0) {
      PlugIn();
      ls.Start();
    } else {
      ls.Start();
      PlugIn();
      for (int i = 0; i < c.ticksBefore; ++i) ls.Tick();
    }
    v.multiTouchText = L"changed";
    Unplug();
    ls.Tick();
    EXPECT_FALSE(ls.Linked());
    EXPECT_EQ(ls.TickCount(), 0);
    EXPECT_EQ(s.release, 0);
    EXPECT_EQ(v.Status(), status::kUnlinked);
    EXPECT_TRUE(v.AllDisabled());
    EXPECT_EQ(v.multiTouchText, kMultiTouchText);
    EXPECT_EQ(v.versionHides, c.ticksBefore == 13 ? 2 : 1);
    const auto hides = v.versionHides;
    ls.Tick();
    EXPECT_EQ(v.versionHides, hides) << "an unlinked tick without a frame does nothing";
  }
}

// Beside the status line the reason nothing is linked (no frame of the
// family; a frame the firmware gate refused) or the linked firmware; the tray
// tooltip says the same after the program's title. The status texts stay.
TEST_F(LinkSessionTest, TheReasonBesideTheStatusAndTheTrayTooltip) {
  // The tooltip is the title, a newline, then the status and the reason.
  const std::wstring title(kTrayTitle);
  session.Start();
  EXPECT_EQ(view.Status(), status::kUnlinked);
  EXPECT_EQ(view.reason, link_reason::kNoFrame);
  EXPECT_EQ(view.trayTip, title + L"\n未链接设备：未找到本系列的触摸设备");
  struct Case {
    std::uint16_t release;
    std::wstring_view status;
    std::wstring reason;
  };
  // The reason spells the release digit by digit: 0x2023 gives 2.0.2.3. A release below the gate
  // links with the too-old status instead.
  const Case cases[] = {
      {0x2023, status::kLinked, L"固件 2.0.2.3"},
      {0x2001, status::kFirmwareTooOld, L"固件 2.0.0.1，需要2.0.0.2或更高"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release);
    frame.setRelease(c.release);
    PlugIn();
    session.Tick();
    EXPECT_EQ(view.Status(), status::kLinking);
    EXPECT_EQ(view.reason, L"");
    EXPECT_EQ(view.trayTip, title + L"\n正在链接设备");
    while (!session.Linked()) session.Tick();
    EXPECT_EQ(view.Status(), c.status);
    EXPECT_EQ(view.reason, c.reason);
    EXPECT_EQ(view.trayTip, title + L"\n" + std::wstring(c.status) + L"：" + c.reason);
    Unplug();
    session.Tick();
    EXPECT_EQ(view.reason, link_reason::kNoFrame);
  }
}

// In this table a release below 0x2002 shows the too-old status with one warning and leaves all
// four buttons disabled, even with a mode flag of 1. 0x2002 exactly enables everything but
// MultiTouch, swaps in kMultiTouchText2002 and writes kAllEn2002. Releases from 0x2003 up enable
// all four. Each row runs both linked at Start and linked by ticks.
TEST_F(LinkSessionTest, TheFirmwareGate) {
  struct Case {
    std::uint16_t release;
    std::wstring_view status;
    bool warned;
    bool calibrate, settings, multiTouch, reset;
    std::wstring_view multiTouchText;
    bool allEn2002;
  };
  const Case cases[] = {
      {0x1FFF, status::kFirmwareTooOld, true, false, false, false, false, kMultiTouchText, false},
      {0x2001, status::kFirmwareTooOld, true, false, false, false, false, kMultiTouchText, false},
      {0x2002, status::kLinked, false, true, true, false, true, kMultiTouchText2002, true},
      {0x2003, status::kLinked, false, true, true, true, true, kMultiTouchText, false},
      {0x3012, status::kLinked, false, true, true, true, true, kMultiTouchText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release);
    for (bool atStart : {true, false}) {
      SCOPED_TRACE(atStart ? "at start" : "by the ticks");
      SimRegistry reg;
      RecordingView v;
      ToolState s;
      ToolContext cx{hid, reg, os, s};
      SessionRules r(cx, timers);
      LinkSession ls(cx, v, r, timers, true);
      frame.setRelease(c.release);
      frame.setModeFlag(1);  // would enable Settings by the mode flag
      if (atStart) {
        PlugIn();
        ls.Start();
        // A link at Start does not query by itself, so the query is asked for here; a link by
        // ticks starts it on its own.
        ls.QueryModeFlagAfterLink();
        RunQuery(ls);
      } else {
        ls.Start();
        PlugIn();
        // Counts ticks inline and expects the link on the thirteenth.
        ASSERT_EQ([&] {
          for (int i = 1; i <= 13; ++i) {
            ls.Tick();
            if (ls.Linked()) return i;
          }
          return -1;
        }(), 13);
        RunQuery(ls);
      }
      EXPECT_EQ(v.Status(), c.status);
      EXPECT_EQ(v.warnings.size(), c.warned ? 1u : 0u);
      if (c.warned) {
        EXPECT_EQ(v.warnings[0], kFirmwareWarning);
      }
      EXPECT_EQ(v.Enabled(MainButton::Calibrate), c.calibrate);
      EXPECT_EQ(v.Enabled(MainButton::Settings), c.settings);
      EXPECT_EQ(v.Enabled(MainButton::MultiTouch), c.multiTouch);
      EXPECT_EQ(v.Enabled(MainButton::Reset), c.reset);
      EXPECT_EQ(v.multiTouchText, c.multiTouchText);
      // kAllEn2002 is written only in the 0x2002 row.
      EXPECT_EQ(reg.Dword(reg::kServiceKey, reg::kAllEn2002).has_value(), c.allEn2002);
      Unplug();
      ls.Tick();
      EXPECT_EQ(v.Status(), status::kUnlinked);
    }
  }
}

// On Windows 7 or 8, Settings is disabled only when the flag is 1 and the view's single-touch
// value is 0; with the switch off, Settings is enabled. After ModeApplied(1), every row expects
// Settings enabled.
TEST_F(LinkSessionTest, TheModeFlagDecidesTheSettingsButtonOnWindows7or8) {
  struct Case {
    std::uint8_t flag;
    std::uint32_t singleTouch;
    bool windows7or8;
    bool settingsEnabled;
  };
  const Case cases[] = {
      {1, 1, true, true}, {1, 0, true, false}, {0, 0, true, true}, {2, 0, true, true}, {1, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int(c.flag) << " single " << c.singleTouch << " 7/8 "
                                    << c.windows7or8);
    RecordingView v;
    v.singleTouch = c.singleTouch;
    ToolState s;
    ToolContext cx{hid, registry, os, s};
    SessionRules r(cx, timers);
    LinkSession ls(cx, v, r, timers, c.windows7or8);
    frame.setModeFlag(c.flag);
    PlugIn();
    ls.Start();
    ls.QueryModeFlagAfterLink();
    RunQuery(ls);
    EXPECT_EQ(ls.ModeFlag(), c.flag);
    EXPECT_EQ(v.Enabled(MainButton::Settings), c.settingsEnabled);
    // Applying a mode in the multi-touch dialog moves the button the same way.
    ls.ModeApplied(1);
    EXPECT_TRUE(v.Enabled(MainButton::Settings));
    Unplug();
    ls.Tick();
  }
}

// A silent frame is asked twice and its flag counts as 0. The step timer is started 43 times at 50
// ms: one wait before the read, 20 polls covering 1000 ms, one wait before the second try, one
// before its read, then 20 more polls. Without col04 the query is sent only once, and an answering
// frame is asked only once.
TEST_F(LinkSessionTest, TheModeFlagQueryRetriesOnceWhileTheFrameIsThere) {
  PlugIn();
  session.Start();
  // Clearing the received frames and the timer starts first makes Sent and StartsOf cover this
  // query alone. Each query must also leave no HID handle open.
  const auto query = [&] {
    frame.clearReceived();
    timers.started.clear();
    session.QueryModeFlagAfterLink();
    RunQuery(session);
    EXPECT_EQ(hid.OpenHandles(), 0);
    return session.ModeFlag();
  };
  frame.setModeFlag(1);
  frame.setSilent(true);
  EXPECT_EQ(query(), 0u) << "no answer counts as 0";
  EXPECT_EQ(Sent(), (std::vector<std::string>{"FC 08", "FC 08"}));
  // 50 ms before each read; the reply is looked for every 50 ms for 1000 ms;
  // 50 ms before the second try.
  std::vector<std::uint32_t> steps{50};
  steps.insert(steps.end(), 20, 50);
  steps.push_back(50);
  steps.push_back(50);
  steps.insert(steps.end(), 20, 50);
  EXPECT_EQ(timers.StartsOf(tool::kQueryStepTimer), steps);

  // Without "col04" there is no second try.
  hid.SetCollectionPresent(frame, L"col04", false);
  EXPECT_EQ(query(), 0u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"FC 08"});

  hid.SetCollectionPresent(frame, L"col04", true);
  frame.setSilent(false);
  EXPECT_EQ(query(), 1u);
  EXPECT_EQ(Sent(), std::vector<std::string>{"FC 08"});
}

// Releases 0x5000 through 0x5FFF are asked ten times; the edges 0x4FFF and 0x6000 are asked once.
// Clearing after Start means only query frames are counted.
TEST_F(LinkSessionTest, Release5xxxAsksTheModeFlagTenTimes) {
  for (std::uint16_t release : {std::uint16_t(0x4FFF), std::uint16_t(0x5000), std::uint16_t(0x5ABC),
                                std::uint16_t(0x5FFF), std::uint16_t(0x6000)}) {
    SCOPED_TRACE(testing::Message() << std::hex << release);
    const bool repeated = release >= 0x5000 && release <= 0x5FFF;
    frame.setRelease(release);
    frame.setModeFlag(2);
    frame.clearReceived();
    RecordingView v;
    ToolState s;
    ToolContext cx{hid, registry, os, s};
    SessionRules r(cx, timers);
    LinkSession ls(cx, v, r, timers, true);
    PlugIn();
    ls.Start();
    frame.clearReceived();
    ls.QueryModeFlagAfterLink();
    RunQuery(ls);
    EXPECT_EQ(frame.received().size(), repeated ? 10u : 1u);
    EXPECT_EQ(ls.ModeFlag(), 2u);
    Unplug();
    ls.Tick();
  }
}

// Ten rounds are asked, and the frame answers the first nine with 1. The tenth goes unanswered and
// is tried twice, so the flag ends at 0: only the last round's outcome is kept. Received frames
// total 12.
TEST_F(LinkSessionTest, TheLastOfTheTenAnswersCounts) {
  frame.setRelease(0x5100);
  frame.setModeFlag(1);
  PlugIn();
  session.Start();
  session.QueryModeFlagAfterLink();
  // The frame falls silent once it has answered nine rounds.
  RunSteps(timers, tool::kQueryStepTimer, [&] {
    // Checked before each step, so silence starts once the start command and nine queries have
    // arrived.
    if (frame.received().size() == 1 + 9) frame.setSilent(true);
    session.OnQueryStepTimer();
  });
  EXPECT_EQ(session.ModeFlag(), 0u);
  EXPECT_EQ(frame.received().size(), 1u + 9 + 2) << "06 01, nine answered queries, the last one twice";
}

// A relink while the session is locked keeps the lock and what it turned
// off: the unlock brings single-touch mode back.
TEST_F(LinkSessionTest, ARelinkKeepsWhatTheSessionRulesOwe) {
  // The lock suspends the rules and writes SmoEn 0. The query after a relink leaves both the
  // suspension and the lock in place, so the unlock can still write the 1 back.
  PlugIn();
  session.Start();
  SetSmoEn(1);
  rules.OnSessionChange(wts::kSessionLock);
  ASSERT_TRUE(rules.Suspended());
  session.QueryModeFlagAfterLink();
  RunQuery(session);
  EXPECT_TRUE(rules.Suspended());
  EXPECT_TRUE(rules.Locked());
  EXPECT_EQ(SmoEn(), 0u);
  rules.OnSessionChange(wts::kSessionUnlock);
  EXPECT_EQ(SmoEn(), 1u);
}

// ---- the buttons around their dialogs ---------------------------------------------

TEST_F(LinkSessionTest, CalibrationTurnsSingleTouchOffWhileItRuns) {
  // For each earlier value, calibration stops the link timer and writes 0. Afterwards the link
  // timer restarts at the after-dialog interval, and any non-zero value comes back as 1: 7 gives
  // 1, 0 stays 0.
  for (std::uint32_t before : {0u, 1u, 7u}) {
    SetSmoEn(before);
    timers.StartTimer(tool::kLinkTimer, tool::kLinkTickMs);
    BeforeCalibration(ctx, rules, timers);
    EXPECT_FALSE(timers.Running(tool::kLinkTimer));
    EXPECT_EQ(SmoEn(), 0u);
    AfterCalibration(ctx, rules, timers);
    EXPECT_EQ(timers.Interval(tool::kLinkTimer), tool::kLinkTickAfterDialogMs);
    EXPECT_EQ(SmoEn(), before == 0 ? 0u : 1u);
  }
}

// The one decision the button takes, and the program it then starts.
TEST_F(LinkSessionTest, TheSettingsButtonOpensPenSettingsInMultiTouchMode) {
  // The Windows directory ends in a backslash and holds a blank. The expected path has no doubled
  // backslash, and the command line quotes the program path.
  os.windowsDirectory = L"D:\\My Windows\\";
  const ProcessLaunch pen{L"D:\\My Windows\\system32\\control.exe",
                          L"\"D:\\My Windows\\system32\\control.exe\" /name Microsoft.PenAndInputDevices"};
  struct Case {
    std::optional<std::uint32_t> smoEn;
    bool windows7or8;
    bool opensPenSettings;
  };
  // On Windows 7 or 8 pen settings open unless SmoEn is exactly 1, and an absent value does not
  // count as 1. With the switch off they never open.
  for (const auto c : {Case{std::nullopt, true, true}, Case{0u, true, true}, Case{1u, true, false},
                       Case{2u, true, true}, Case{0u, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.smoEn.value_or(99) << " " << c.windows7or8);
    SimRegistry reg;
    if (c.smoEn) reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, *c.smoEn);
    ToolContext cx{hid, reg, os, state};
    const auto launch = PenSettingsLaunch(cx, c.windows7or8);
    ASSERT_EQ(launch.has_value(), c.opensPenSettings);
    if (launch) {
      EXPECT_EQ(launch->application, pen.application);
      EXPECT_EQ(launch->commandLine, pen.commandLine);
    }
  }
}

// Windows' pen and touch settings are waited for on a thread of their own:
// the click returns at once, and a click while they are open starts nothing.
TEST(BackgroundRun, TheWaitLeavesTheCallerAndASecondStartWaitsForTheFirstToEnd) {
  // RunAndWait records the start through the base class, then blocks until Close. The predicate
  // wait also covers a Close that comes before the wait begins, and wakeups without a Close.
  class BlockingOs : public SimOsServices {
   public:
    bool RunAndWait(std::wstring_view app, std::wstring_view cmd) override {
      SimOsServices::RunAndWait(app, cmd);
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return closed; });
      return true;
    }
    void Close() {
      std::lock_guard<std::mutex> lock(m);
      closed = true;
      cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
  } os;
  const auto launch = PenAndInputSettingsLaunch(L"C:\\Windows");
  {
    // The block ends run's life before os.starts is read.
    BackgroundRun run(os);
    EXPECT_TRUE(run.Start(launch));
    EXPECT_TRUE(run.Running());
    // A second Start while the first wait is still blocked returns false and records no start, so
    // two starts are counted in all.
    EXPECT_FALSE(run.Start(launch)) << "still open";
    os.Close();
    while (run.Running()) std::this_thread::yield();
    EXPECT_TRUE(run.Start(launch));
    while (run.Running()) std::this_thread::yield();
  }
  ASSERT_EQ(os.starts.size(), 2u);
  EXPECT_EQ(os.starts[0].kind, SimOsServices::Start::Kind::RunAndWait);
  EXPECT_EQ(os.starts[0].file, launch.application);
  EXPECT_EQ(os.starts[0].arguments, launch.commandLine);
}

// After the dialog, the link timer restarts at the after-dialog interval. With the exact marker
// "RunOnce" and all_en 0, the status asks for a restart and only Reset stays enabled, and the
// rules' saved value is left at 1. The lower-case marker with all_en 1 sets no status and enables
// Calibrate and MultiTouch again.
TEST_F(LinkSessionTest, AfterTheSettingsDialog) {
  PlugIn();
  session.Start();
  rules.SetSavedValue(1);
  BeforeSettings(timers);
  EXPECT_FALSE(timers.Running(tool::kLinkTimer));
  registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn, 0);
  registry.PutText(reg::kRunOnceKey, reg::kRestartMarker, L"RunOnce");
  AfterSettings(ctx, timers, session, view);
  EXPECT_EQ(timers.Interval(tool::kLinkTimer), tool::kLinkTickAfterDialogMs);
  EXPECT_EQ(view.Status(), status::kRestart);
  EXPECT_FALSE(view.Enabled(MainButton::Calibrate));
  EXPECT_FALSE(view.Enabled(MainButton::MultiTouch));
  EXPECT_TRUE(view.Enabled(MainButton::Reset));
  EXPECT_EQ(rules.SavedValue(), 1u) << "all_en keeps a field of its own";

  registry.PutText(reg::kRunOnceKey, reg::kRestartMarker, L"runonce");
  registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn, 1);
  view.statuses.clear();
  AfterSettings(ctx, timers, session, view);
  EXPECT_TRUE(view.statuses.empty()) << "only the exact marker asks for a restart";
  EXPECT_TRUE(view.Enabled(MainButton::Calibrate));
  EXPECT_TRUE(view.Enabled(MainButton::MultiTouch));
}

// ---- reset to defaults ------------------------------------------------------------------

TEST_F(LinkSessionTest, ResetSequencesPerFirmware) {
  // Releases 0x2002 and 0x2004 send four commands with six 50 ms step waits and write kAllEn2002.
  // From 0x2005 up one command is sent with two waits. In every row the three double-click values
  // are written as 40, 40 and 480, nothing pauses on the thread and no log off happens.
  struct Case {
    std::uint16_t release;
    std::vector<std::string> sent;
    std::vector<std::uint32_t> pauses;
    bool allEn2002;
  };
  const Case cases[] = {
      {0x2002,
       {"FC 01 10", "FC 02 D0 07 00 00 03 03", "FC 04 01 01", "FC 06 01"},
       {50, 50, 50, 50, 50, 50},
       true},
      {0x2004,
       {"FC 01 10", "FC 02 D0 07 00 00 03 03", "FC 04 01 01", "FC 06 01"},
       {50, 50, 50, 50, 50, 50},
       true},
      {0x2005, {"FC 10"}, {50, 50}, false},
      {0x3012, {"FC 10"}, {50, 50}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release);
    SimRegistry reg;
    ToolContext cx{hid, reg, os, state};
    frame.setRelease(c.release);
    PlugIn();
    state.release = c.release;
    frame.clearReceived();
    os.pauses.clear();
    timers.started.clear();
    // Refilled before the second click, so that click's refusal can't come from a missing answer.
    view.answers = {true};
    SessionRules r(cx, timers);
    LinkSession ls(cx, view, r, timers, true);
    ResetSequence reset(cx, timers);
    ASSERT_TRUE(reset.Start(ls, view));
    EXPECT_TRUE(reset.Busy());
    view.answers = {true};
    EXPECT_FALSE(reset.Start(ls, view)) << "a click while it runs starts nothing";
    RunSteps(timers, tool::kResetStepTimer, [&] { reset.OnStepTimer(); });
    EXPECT_FALSE(reset.Busy());
    EXPECT_EQ(Sent(), c.sent);
    // The pauses are waited out on the step timer, none on the thread.
    EXPECT_EQ(timers.StartsOf(tool::kResetStepTimer), c.pauses);
    EXPECT_TRUE(os.pauses.empty());
    EXPECT_EQ(reg.Dword(reg::kServiceKey, reg::kAllEn2002).has_value(), c.allEn2002);
    EXPECT_EQ(reg.Text(reg::kMouseKey, reg::kDoubleClickHeight), L"40");
    EXPECT_EQ(reg.Text(reg::kMouseKey, reg::kDoubleClickWidth), L"40");
    EXPECT_EQ(reg.Text(reg::kMouseKey, reg::kDoubleClickSpeed), L"480");
    EXPECT_EQ(hid.OpenHandles(), 0);
    EXPECT_EQ(os.logOffs, 0);
    Unplug();
  }
}

// In these rows the first question is always asked, and a declined reset sends nothing. When the
// values are already the defaults, or absent, the reset runs after that one question. Changed
// values bring a second question: yes logs off at once, no leaves the restart status.
TEST_F(LinkSessionTest, ResetAsksAndLogsOffOnlyWhenTheDoubleClickValuesChange) {
  PlugIn();
  state.release = 0x3012;
  struct Case {
    const char* what;
    std::wstring height, speed;  // empty: absent
    std::deque<bool> answers;
    std::size_t asked;
    bool reset;
    int logOffs;
    bool restartStatus;
  };
  const Case cases[] = {
      {"declined", L"44", L"480", {false}, 1, false, 0, false},
      {"defaults already: one question", L"40", L"480", {true}, 1, true, 0, false},
      {"absent values read as the defaults", L"", L"", {true}, 1, true, 0, false},
      {"changed, log off now", L"44", L"480", {true, true}, 2, true, 1, false},
      {"changed speed, later", L"40", L"500", {true, false}, 2, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimRegistry reg;
    if (!c.height.empty()) reg.PutText(reg::kMouseKey, reg::kDoubleClickHeight, c.height);
    if (!c.speed.empty()) reg.PutText(reg::kMouseKey, reg::kDoubleClickSpeed, c.speed);
    ToolContext cx{hid, reg, os, state};
    RecordingView v;
    v.answers = c.answers;
    os.logOffs = 0;
    frame.clearReceived();
    SessionRules r(cx, timers);
    LinkSession ls(cx, v, r, timers, true);
    ResetSequence reset(cx, timers);
    EXPECT_EQ(reset.Start(ls, v), c.reset);
    RunSteps(timers, tool::kResetStepTimer, [&] { reset.OnStepTimer(); });
    EXPECT_EQ(v.asked.size(), c.asked);
    // Checked in every row, since each row asks at least once.
    EXPECT_EQ(v.asked[0], L"重置后，您的设置将被删除。|要重置触摸设备的默认参数吗？");
    if (c.asked > 1) {
      EXPECT_EQ(v.asked[1], L"有些参数需要重新启动计算机才能生效。|您想现在重新启动计算机吗？");
    }
    EXPECT_EQ(Sent() == std::vector<std::string>{"FC 10"}, c.reset);
    // Height reads 40 after a reset, or when it was stored as 40 already; a declined reset leaves
    // 44 in place.
    EXPECT_EQ(reg.Text(reg::kMouseKey, reg::kDoubleClickHeight) == std::optional<std::wstring>(L"40"),
              c.reset || c.height == L"40");
    EXPECT_EQ(os.logOffs, c.logOffs);
    EXPECT_EQ(v.Status() == status::kRestart, c.restartStatus);
    frame.clearReceived();
  }
}

}  // namespace
}  // namespace tessaron::win
