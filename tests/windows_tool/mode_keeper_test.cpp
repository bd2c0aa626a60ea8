// The multi-touch dialog's behaviour: command 30 per firmware range at link
// and apply, the keep-alive FF 01 every tick for 0x2005..0x2022 while smo_en
// is non-zero, its fourteen-tick link and its unlink.
#include "tessaron/windows/mode_keeper.h"
#include "tool_fixture.h"

namespace tessaron::win {
namespace {

// Fixture for ModeKeeper on ToolFixture's simulated frame, HID system, registry, pauses and
// timers. The shared `keeper` uses the fixture's context and timer host, and is built after the
// base members it refers to.
class ModeKeeperTest : public ToolFixture {
 protected:
  // The main dialog has linked the frame: the release number is set.
  void MainLinked(std::uint16_t release) {
    // Sets up what the main dialog's link leaves behind: the frame reports this release, and the
    // shared state records it as linked.
    frame.setRelease(release);
    state.release = release;
    state.linked = true;
  }
  // Its mode commands run their steps (their pauses pass at once).
  void RunSends(ModeKeeper& k, SimTimerHost& host) {
    // Fires the step timer through RunSteps, so every queued mode command and its pauses finish
    // before the test looks at what was sent.
    RunSteps(host, tool::kModeStepTimer, [&] { k.OnStepTimer(); });
  }
  void RunSends() { RunSends(keeper, timers); }
  // Counts keep-alives over `ticks` ticks, draining each tick's steps before the next. For
  // example, a 0x2010 frame with smo_en 1 gives 3 for three ticks.
  int KeepAlivesIn(int ticks) {
    const int before = frame.keepAlives();
    for (int i = 0; i < ticks; ++i) {
      keeper.Tick();
      RunSends();
    }
    return frame.keepAlives() - before;
  }

  ModeKeeper keeper{ctx, timers};
};

// With nothing written to the registry, Stored() reports single-touch 1 and level 5.
TEST_F(ModeKeeperTest, AFreshRegistryMeansSingleTouchAndLevel5) {
  const auto c = keeper.Stored();
  EXPECT_EQ(c.singleTouch, 1u);
  EXPECT_EQ(c.level, 5u);
}

TEST_F(ModeKeeperTest, CommandsPerFirmwareRange) {
  struct Case {
    std::uint16_t release;
    std::uint32_t smoEn;
    std::vector<std::string> atStart;  // sent by Start()
    int keepAlivesIn4Ticks;
  };
  // Below 0x2005 nothing is sent. From 0x2005 to 0x2022 only the keep-alive is sent, and only
  // while smo_en is non-zero. From 0x2023 command 30 is sent at Start, ending 01 for smo_en 1 and
  // 03 for smo_en 0, with no keep-alive.
  const Case cases[] = {
      {0x2002, 1, {}, 0},
      {0x2004, 1, {}, 0},
      {0x2005, 1, {}, 4},
      {0x2010, 1, {}, 4},
      {0x2022, 1, {}, 4},
      {0x2010, 0, {}, 0},
      {0x2023, 1, {"FC 30 00 01 00 01"}, 0},
      {0x2023, 0, {"FC 30 00 01 00 03"}, 0},
      {0x3012, 1, {"FC 30 00 01 00 01"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release << " smo_en " << c.smoEn);
    // Each case gets its own registry, state, context and timer host. The frame and hid are
    // shared, hence clearReceived before and the zero-handle check after Stop.
    SimRegistry reg;
    reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, c.smoEn);
    ToolState s{c.release, true};
    ToolContext cx{hid, reg, os, s};
    SimTimerHost tm;
    frame.setRelease(c.release);
    frame.clearReceived();
    ModeKeeper k(cx, tm);
    k.Start();
    RunSends(k, tm);
    EXPECT_TRUE(k.Linked());
    EXPECT_EQ(tm.Interval(tool::kModeTimer), tool::kModeTickMs);
    EXPECT_EQ(Sent(), c.atStart);
    const int before = frame.keepAlives();
    for (int i = 0; i < 4; ++i) {
      k.Tick();
      RunSends(k, tm);
    }
    EXPECT_EQ(frame.keepAlives() - before, c.keepAlivesIn4Ticks);
    k.Stop();
    EXPECT_EQ(hid.OpenHandles(), 0);
  }
}

TEST_F(ModeKeeperTest, TheModeCommandGoesThroughALinkOfItsOwn) {
  MainLinked(0x2023);
  os.pauses.clear();
  keeper.Start();
  // 100 ms before looking, 50 after linking; then, on the step timer, 50
  // before and after the write.
  EXPECT_EQ(os.pauses, (std::vector<std::uint32_t>{100, 50}));
  EXPECT_EQ(hid.OpenHandles(), 6) << "the sending link is open during its pauses";
  RunSends();
  EXPECT_EQ(timers.StartsOf(tool::kModeStepTimer), (std::vector<std::uint32_t>{50, 50}));
  EXPECT_EQ(hid.OpenHandles(), 3) << "only the presence link's three handles stay open";
  // The stored default of single-touch 1 reaches the frame as single-touch mode on.
  ASSERT_EQ(frame.singleTouchMode(), std::optional<bool>(true));
}

TEST_F(ModeKeeperTest, TheKeepAliveFollowsSmoEnWithinOneTick) {
  MainLinked(0x2010);
  keeper.Start();
  SetSmoEn(1);
  // smo_en is followed from one tick to the next, so the counts go 3, then 0, then 1.
  EXPECT_EQ(KeepAlivesIn(3), 3);
  SetSmoEn(0);
  EXPECT_EQ(KeepAlivesIn(3), 0);
  EXPECT_EQ(keeper.SingleTouch(), 0u);
  SetSmoEn(1);
  EXPECT_EQ(KeepAlivesIn(1), 1);
}

// The session rules write smo_en; the keep-alive stops and resumes with them.
TEST_F(ModeKeeperTest, TheKeepAliveStopsAndResumesWithEachSessionEvent) {
  MainLinked(0x2010);
  keeper.Start();
  SetSmoEn(1);
  struct Case {
    const char* what;
    std::function<void(SessionRules&)> stop, resume;
  };
  // Each case pairs an event that stops the keep-alive with the one that restores it. Sleep and
  // the screen saver also need the restore timer before the keep-alive returns.
  const Case cases[] = {
      {"lock", [](SessionRules& r) { r.OnSessionChange(wts::kSessionLock); },
       [](SessionRules& r) { r.OnSessionChange(wts::kSessionUnlock); }},
      {"console", [](SessionRules& r) { r.OnSessionChange(wts::kConsoleDisconnect); },
       [](SessionRules& r) { r.OnSessionChange(wts::kConsoleConnect); }},
      {"sleep", [](SessionRules& r) { r.OnPowerEvent(pbt::kSuspend); },
       [](SessionRules& r) {
         r.OnPowerEvent(pbt::kResumeSuspend);
         r.OnRestoreTimer();
       }},
      {"screen saver",
       [this](SessionRules& r) {
         os.screenSaverRunning = true;
         r.ScreenSaverTick();
       },
       [this](SessionRules& r) {
         os.screenSaverRunning = false;
         r.ScreenSaverTick();
         r.OnRestoreTimer();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh SessionRules for each case shares the fixture's context, so its smo_en writes reach
    // the keeper.
    SessionRules rules(ctx, timers);
    c.stop(rules);
    EXPECT_EQ(KeepAlivesIn(2), 0);
    c.resume(rules);
    EXPECT_EQ(KeepAlivesIn(2), 2);
  }
}

TEST_F(ModeKeeperTest, UnpluggingUnlinksAndAsksTheDialogToHide) {
  MainLinked(0x2010);
  keeper.Start();
  ASSERT_TRUE(keeper.Linked());
  // Tick returns true only to ask the dialog to hide, which it does not do while the frame is
  // present.
  EXPECT_FALSE(keeper.Tick());
  RunSends();
  frame.setPlugged(false);
  hid.DetachFrame(frame);
  os.pauses.clear();
  timers.started.clear();
  // The pauses and timer starts were cleared just before, so only the close's 200 ms step is seen.
  EXPECT_TRUE(keeper.Tick());
  EXPECT_FALSE(keeper.Linked());
  EXPECT_TRUE(os.pauses.empty()) << "the 200 ms before the close pass on the step timer";
  RunSends();
  EXPECT_EQ(timers.StartsOf(tool::kModeStepTimer), std::vector<std::uint32_t>{200});
  EXPECT_EQ(hid.OpenHandles(), 0);
  EXPECT_FALSE(keeper.Tick()) << "hidden once";
}

TEST_F(ModeKeeperTest, ApplyStoresTheChoiceAndSendsItToNewerFrames) {
  struct Case {
    std::uint16_t release;
    bool ticked;
    std::uint32_t smoEn;
    std::vector<std::string> sent;
  };
  // Apply stores smo_en as 0 when ticked and 1 otherwise, and stores the level 6 as smo_num. It
  // sends command 30 only from 0x2023 on.
  const Case cases[] = {
      {0x2023, true, 0, {"FC 30 00 01 00 03"}},
      {0x2023, false, 1, {"FC 30 00 01 00 01"}},
      {0x2022, true, 0, {}},
      {0x2004, false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release << " ticked " << c.ticked);
    // The fixture's keeper is reused across cases without Start; only the release changes between
    // them.
    MainLinked(c.release);
    frame.clearReceived();
    EXPECT_EQ(keeper.Apply(c.ticked, 6), c.smoEn);
    RunSends();
    EXPECT_EQ(SmoEn(), c.smoEn);
    EXPECT_EQ(registry.Dword(reg::kServiceKey, reg::kSmoNum), 6u);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(keeper.Stored().singleTouch, c.smoEn);
  }
}

}  // namespace
}  // namespace tessaron::win
