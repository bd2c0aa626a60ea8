// The main dialog and the multi-touch dialog together on one simulated clock,
// as the program runs them: timer 1 of the main dialog (link state machine,
// screen-saver rule), its step timer (mode-flag query), timer 2 of the
// multi-touch dialog (its own link, the keep-alive, command 30) and its step
// timer (the mode commands). The frame is plugged in while the program runs;
// the release number is learnt at link-up, never preset.
#include <gtest/gtest.h>

#include <iostream>

#include "one_clock.h"
#include "report_bytes.h"
#include "tessaron/windows/frame_sighting.h"
#include "tessaron/windows/mode_keeper.h"
#include "tessaron/windows/settings_dialog.h"
#include "tessaron/windows/version_info.h"
#include "tessaron/windows/sim_hid.h"
#include "tessaron/windows/sim_registry.h"
#include "tool_fixture.h"

namespace tessaron::win {
namespace {

// The program's objects, wired as CVelmiraToolMenuDlg and CVelmira_smo wire them.
struct Program {
  // `shared`: both dialogs take presence from one FrameSighting, told of
  // device changes when `notified` (as the program wires it); else each
  // tick walks the interfaces itself.
  explicit Program(std::uint16_t release, bool shared = true, bool notified = true) : frame(Config(release)) {
    hid.SetWaitLimit(std::chrono::milliseconds(1));
    hid.SetWaitRecorder(&waits);
    frame.setPlugged(false);
    if (shared) {
      state.sighting = &sighting;
      sighting.SetNotified(notified);
    }
  }
  static sim::FrameConfig Config(std::uint16_t release) {
    sim::FrameConfig c;
    c.release = release;
    return c;
  }

  // The dialogs' initialisation; timer 1 starts `phaseMs` after the
  // multi-touch dialog's timer, at `linkTickMs`.
  void Start(std::uint32_t phaseMs, std::uint32_t linkTickMs = tool::kLinkTickMs) {
    link.Start();
    keeper.Start();
    link.QueryModeFlagAfterLink();
    clock.At(clock.now + phaseMs, [this, linkTickMs] { main.StartTimer(tool::kLinkTimer, linkTickMs); });
  }
  void PlugIn() {
    frame.setPlugged(true);
    hid.AttachFrame(frame);
    sighting.DevicesChanged();  // WM_DEVICECHANGE
  }
  void Unplug() {
    frame.setPlugged(false);
    hid.DetachFrame(frame);
    sighting.DevicesChanged();
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& r : frame.received()) n += test::hex(r.report).rfind(prefix, 0) == 0;
    return n;
  }

  OneClock clock;
  OneClock::Os os{clock};
  WaitsOnClock waits{clock};
  sim::SimFrame frame;
  SimHidSystem hid;
  SimRegistry registry;
  FrameSighting sighting{hid};
  ToolState state;
  ToolContext ctx{hid, registry, os, state};
  RecordingView view;
  // Which command stream sent each report: the step timer whose handler ran.
  // A report sent while another stream was under way (sampled before the
  // handler) interleaves with it at the frame.
  enum Stream { kQuery, kMode, kDialog, kVersion, kStreams };
  bool dialogIn = false;
  int interleaved[kStreams] = {};
  void Attributed(int stream, const std::function<void()>& handler) {
    const bool in[kStreams] = {link.QueryBusy(), keeper.Sending(), dialogIn, version.Sending()};
    const std::size_t before = frame.received().size();
    handler();
    const std::size_t sent = frame.received().size() - before;
    for (int other = 0; other < kStreams; ++other) {
      if (other != stream && in[other]) interleaved[stream] += int(sent);
    }
  }

  OneClock::Window& main = clock.AddWindow([this](std::uintptr_t id) {
    switch (id) {
      case tool::kLinkTimer:
        link.Tick();
        rules.ScreenSaverTick();
        break;
      case tool::kRestoreTimer: rules.OnRestoreTimer(); break;
      case tool::kQueryStepTimer: Attributed(kQuery, [this] { link.OnQueryStepTimer(); }); break;
      case tool::kResetStepTimer: Attributed(kDialog, [this] { reset.OnStepTimer(); }); break;
      case tool::kVersionStepTimer: Attributed(kVersion, [this] { version.OnStepTimer(); }); break;
      default: break;
    }
  });
  OneClock::Window& smo = clock.AddWindow([this](std::uintptr_t id) {
    if (id == tool::kModeStepTimer) Attributed(kMode, [this] { keeper.OnStepTimer(); });
    if (id == tool::kModeTimer) keeper.Tick();
  });
  SessionRules rules{ctx, main};
  LinkSession link{ctx, view, rules, main, true};
  ModeKeeper keeper{ctx, smo};
  ResetSequence reset{ctx, main};
  VersionQuery version{hid, os, main, tool::kVersionStepTimer, &state};
  FrameIdentity identity;
};

// The settings dialog as the main dialog runs it: BeforeSettings, its
// initialisation and the WM_SHOWWINDOW that follows at once; closed by
// Cancel `cancelAfterMs` after its second load, or at once by its error path
// (the box, then Cancel), or by OK once its writes have ended; then
// AfterSettings. Its own window's timers run on
// the program's clock.
struct SettingsRun : SettingsHost {
  explicit SettingsRun(Program& program, std::uint64_t cancelAfterMs = 500, bool okInstead = false)
      : p(program), cancelAfter(cancelAfterMs), pressOk(okInstead), window(p.clock.AddWindow([this](std::uintptr_t id) {
          if (!core) return;
          if (id == SettingsDialogCore::kStepTimer) p.Attributed(Program::kDialog, [this] { core->OnStepTimer(); });
          if (id == SettingsDialogCore::kPresenceTimer && !core->FramePresent()) Close();
        })) {}
  bool Ask(std::wstring_view, std::wstring_view) override { return false; }
  void LogOff() override {}
  void LoadDone(bool ok) override {
    loads.push_back(ok);
    if (!ok) {
      Close();
    } else if (loads.size() == 2) {
      p.clock.At(p.clock.now + cancelAfter, [this] {
        if (!pressOk) {
          Close();
        } else if (core->OnOk() != SettingsOk::Close) {
          ADD_FAILURE() << "OK did not close";
        }
      });
    }
  }
  void ApplyDone() override { Close(); }
  void Open() {
    p.dialogIn = true;
    openedAt = p.frame.received().size();
    BeforeSettings(p.main, &p.link);
    core = std::make_unique<SettingsDialogCore>(p.hid, p.os, p.registry, *this, window, p.state.release);
    core->Init();
    core->OnShowWindow(true);
    if (!core->Closed()) window.StartTimer(SettingsDialogCore::kPresenceTimer, SettingsDialogCore::kPresenceMs);
  }
  void Close() {
    if (closed) return;
    closed = true;
    core->Close();
    window.StopTimer(SettingsDialogCore::kPresenceTimer);
    closedAt = p.frame.received().size();
    AfterSettings(p.ctx, p.main, p.link, p.view);
    p.dialogIn = false;
  }

  Program& p;
  std::uint64_t cancelAfter;
  bool pressOk;
  OneClock::Window& window;
  std::unique_ptr<SettingsDialogCore> core;
  std::vector<bool> loads;
  bool closed = false;
  std::size_t openedAt = 0, closedAt = 0;
};

// A frame of release 0x2023 or later plugged in while the program runs gets
// command 30 once for every link, whichever of the two dialogs links first:
// over every phase between the two timers (25 ms steps) and every plug time
// within a tick (50 ms steps), with timer 1 at 600 ms (from the start) and at
// 500 ms (after a calibration or the settings dialog), plugged, unplugged and
// plugged again.
TEST(OneClock, EveryLinkOfAFrameTakingTheModeCommandGetsItOnce) {
  for (const std::uint32_t linkTick : {tool::kLinkTickMs, tool::kLinkTickAfterDialogMs}) {
    int plugIns = 0, missing = 0, twice = 0;
    for (std::uint32_t phase = 0; phase < 500; phase += 25) {
      for (std::uint32_t plug = 0; plug < 600; plug += 50) {
        SCOPED_TRACE(testing::Message() << "timer 1 " << linkTick << " ms, phase " << phase << ", plug +" << plug);
        Program p(0x2023);
        p.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 0);
        p.Start(phase, linkTick);
        const std::uint64_t first = 3000 + plug;
        p.clock.At(first, [&] { p.PlugIn(); });
        p.clock.At(first + 20000, [&] { p.Unplug(); });
        p.clock.At(first + 22000 + plug, [&] { p.PlugIn(); });
        p.clock.RunUntil(first + 19000);
        ASSERT_TRUE(p.link.Linked());
        ASSERT_TRUE(p.keeper.Linked());
        const int once = p.Count("FC 30");
        p.clock.RunUntil(first + 45000);
        const int again = p.Count("FC 30") - once;
        for (int n : {once, again}) {
          ++plugIns;
          missing += n == 0;
          twice += n > 1;
        }
        EXPECT_EQ(once, 1);
        EXPECT_EQ(again, 1);
        EXPECT_EQ(p.Count("FC 30 00 01 00 03"), once + again) << "the stored choice: multi-touch";
      }
    }
    std::cout << "timer 1 at " << linkTick << " ms: command 30 missing in " << missing << " of " << plugIns
              << " plug-ins, sent twice in " << twice << "\n";
  }
}

// The GUI thread is never held for long: the mode-flag query of a silent
// 0x5xxx frame (ten rounds, each with its retry, each reply awaited 1000 ms)
// and the keep-alive of a 0x2010 frame wait out their pauses on timers. The
// commands, their order and the pauses between them stay.
TEST(OneClock, NoHandlerHoldsTheThreadThroughTheLinkUpOfASilentFrameOrTheKeepAlive) {
  {
    Program p(0x5100);
    p.frame.setSilent(true);
    p.Start(100);
    std::vector<std::uint64_t> queries;  // when each FC 08 reached the frame
    p.clock.onAfterHandler = [&](std::uintptr_t) {
      while (queries.size() < std::size_t(p.Count("FC 08"))) queries.push_back(p.clock.now);
    };
    p.clock.At(1000, [&] { p.PlugIn(); });
    p.clock.RunUntil(60000);
    ASSERT_TRUE(p.link.Linked());
    EXPECT_FALSE(p.link.QueryBusy());
    EXPECT_EQ(p.link.ModeFlag(), 0u);
    ASSERT_EQ(queries.size(), 20u) << "ten rounds of a query and its retry";
    for (std::size_t i = 1; i < queries.size(); ++i) {
      SCOPED_TRACE(i);
      // Within a round: 50 ms, the 1000 ms reply wait, 50 ms, the write; between
      // rounds: 50 ms, the 1000 ms reply wait, 50 ms after the round.
      EXPECT_GE(queries[i] - queries[i - 1], i % 2 ? 1100u : 1100u);
    }
    std::cout << "silent 0x5100 frame, link-up and mode-flag query: longest hold " << p.clock.longestHold
              << " ms, longest single pause " << p.clock.longestPause << " ms\n";
    EXPECT_LE(p.clock.longestHold, 100u);
  }
  {
    Program p(0x2010);
    p.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 1);
    p.PlugIn();
    p.Start(100);
    p.clock.ResetMeasures();
    p.clock.RunUntil(10000);
    EXPECT_GE(p.Count("FC FF 01"), 18) << "one keep-alive every 500 ms";
    std::cout << "0x2010 frame, keep-alive for 10 s: longest hold " << p.clock.longestHold
              << " ms, longest single pause " << p.clock.longestPause << " ms\n";
    EXPECT_LE(p.clock.longestHold, 100u);
  }
}

// The keep-alive of a 0x2005..0x2022 frame comes back every 500 ms; it waits
// for the mode-flag query of the link-up to end instead of cutting it off.
// Cut off at every tick, the query of a frame slower to answer than that
// (here: one that never answers, each reply awaited 1000 ms) started over for
// ever and never took the mode flag. A hold by a button's dialog still cuts
// the query off, and it runs again whole afterwards (the test above).
TEST(OneClock, TheKeepAliveWaitsForTheModeFlagQueryOfTheLinkUp) {
  struct Case {
    const char* what;
    bool silent;
    std::uint8_t modeFlag;
    int queries;  // FC 08 at the frame: the query, and its retry when unanswered
  };
  for (const auto& c : {Case{"answering frame", false, 1, 1}, Case{"frame that never answers", true, 0, 2}}) {
    SCOPED_TRACE(c.what);
    Program p(0x2010);
    p.frame.setModeFlag(c.modeFlag);
    p.frame.setSilent(c.silent);
    p.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 1);
    p.Start(100);
    p.clock.At(1000, [&] { p.PlugIn(); });
    p.clock.RunUntil(20000);
    ASSERT_TRUE(p.link.Linked());
    EXPECT_EQ(p.Count("FC 08"), c.queries);
    EXPECT_FALSE(p.link.QueryBusy());
    EXPECT_EQ(p.link.ModeFlag(), std::uint32_t(c.modeFlag));
    EXPECT_GE(p.Count("FC FF 01"), 10) << "the keep-alive goes on after the query";
    EXPECT_EQ(p.interleaved[Program::kQuery] + p.interleaved[Program::kMode], 0);
  }
}

// The settings dialog's loads (each reply awaited up to 1000 ms) and the
// reset's commands (a 50 ms pause after each) wait on their step timers: no
// handler, the dialog's initialisation and the button's click included,
// holds the thread for long. The frame sees the same commands in the same
// order, and the pauses between them stay.
TEST(OneClock, NoHandlerHoldsTheThreadThroughTheSettingsDialogsLoadOrTheReset) {
  struct Case {
    const char* what;
    std::uint16_t release;
    bool silent;
    bool ok;
    std::vector<bool> loads;
    std::vector<std::string> sent;
  };
  const Case settings[] = {
      {"answering 0x3012: both loads, Cancel", 0x3012, false, false, {true, true}, {"FC 03", "FC 07", "FC 03", "FC 07"}},
      {"answering 0x3012: both loads, OK", 0x3012, false, true, {true, true},
       {"FC 03", "FC 07", "FC 03", "FC 07", "FC 02", "FC 04", "FC 06"}},
      {"0x2004: no touch query", 0x2004, false, false, {true, true}, {"FC 03", "FC 03"}},
      {"silent 0x3012: the error path after the first reply wait", 0x3012, true, false, {false}, {"FC 03"}},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.what);
    Program p(c.release);
    p.PlugIn();
    p.Start(100);
    p.clock.RunUntil(3000);
    ASSERT_TRUE(p.link.Linked());
    ASSERT_FALSE(p.link.QueryBusy());
    p.frame.setSilent(c.silent);
    p.frame.clearReceived();
    p.clock.ResetMeasures();
    const int handles = p.hid.OpenHandles();
    SettingsRun dialog(p, 500, c.ok);
    std::vector<std::uint64_t> times;  // when each command reached the frame
    p.clock.onAfterHandler = [&](std::uintptr_t) {
      while (times.size() < p.frame.received().size()) times.push_back(p.clock.now);
    };
    p.clock.At(3000, [&] {
      dialog.Open();
      while (times.size() < p.frame.received().size()) times.push_back(p.clock.now);
    });
    p.clock.RunUntil(8000);
    EXPECT_TRUE(dialog.closed);
    EXPECT_EQ(dialog.loads, c.loads);
    std::vector<std::string> sent;
    for (const auto& r : p.frame.received()) {
      const auto h = test::hex(r.report);
      for (const char* own : {"FC 03", "FC 07", "FC 02", "FC 04", "FC 06"}) {
        if (h.rfind(own, 0) == 0) sent.push_back(own);
      }
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(p.hid.OpenHandles(), handles) << "the dialog's link is closed again";
    std::cout << "settings dialog, " << c.what << ": longest hold " << p.clock.longestHold << " ms\n";
    EXPECT_LE(p.clock.longestHold, 100u);
  }
  struct ResetCase {
    std::uint16_t release;
    std::vector<std::string> sent;
  };
  for (const auto& c : {ResetCase{0x2004, {"FC 01 10", "FC 02 D0 07 00 00 03 03", "FC 04 01 01", "FC 06 01"}},
                        ResetCase{0x3012, {"FC 10"}}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.release);
    Program p(c.release);
    p.PlugIn();
    p.Start(100);
    p.clock.RunUntil(3000);
    p.frame.clearReceived();
    p.clock.ResetMeasures();
    bool done = false;
    std::uint64_t doneAt = 0;
    p.clock.At(3000, [&] {
      p.view.answers = {true};
      ASSERT_TRUE(p.reset.Start(p.link, p.view, [&] {
        done = true;
        doneAt = p.clock.now;
      }));
    });
    p.clock.RunUntil(5000);
    EXPECT_TRUE(done);
    EXPECT_GE(doneAt - 3000, 50u * (c.sent.size() == 1 ? 2 : 6)) << "the pauses stay";
    std::vector<std::string> sent;
    for (const auto& r : p.frame.received()) {
      const auto h = test::hex(r.report);
      if (h.rfind("FC 30", 0) != 0 && h.rfind("FC FF", 0) != 0) sent.push_back(h);
    }
    EXPECT_EQ(sent, c.sent);
    std::cout << "reset of a " << std::hex << c.release << std::dec << " frame: longest hold " << p.clock.longestHold
              << " ms\n";
    EXPECT_LE(p.clock.longestHold, 100u);
  }
}

// The mode-flag query of a 0x5xxx frame runs for up to about 22 s after a
// link. A button's dialog or sequence opened meanwhile takes the frame over:
// the query stops before the dialog's first command, no query reaches the
// frame until the dialog has ended, and then the query runs again from its
// start, so its result still comes from ten whole rounds. Over every opening
// time through the query, for the settings dialog, the calibration and the
// reset, with a frame that answers and one that stays silent to the query.
TEST(OneClock, AButtonsDialogTakesTheFrameOverFromTheModeFlagQuery) {
  enum class Kind { Settings, Calibration, Reset };
  int cutOff = 0, interleaved = 0;
  for (const Kind kind : {Kind::Settings, Kind::Calibration, Kind::Reset}) {
    for (const bool silentToQuery : {false, true}) {
      const std::uint64_t span = silentToQuery ? 23000 : 1500;
      for (std::uint64_t open = 0; open <= span; open += silentToQuery ? 1500 : 100) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", silent " << silentToQuery << ", open +" << open);
        Program p(0x5100);
        p.frame.setModeFlag(1);
        p.frame.setSilent(silentToQuery);
        p.Start(0);
        const std::uint64_t plug = 1000;
        p.clock.At(plug, [&] { p.PlugIn(); });
        // Linked on the thirteenth tick of timer 1 (600 ms).
        std::uint64_t linkedAt = 0;
        while (!p.link.Linked()) {
          p.clock.RunUntil(p.clock.now + 10);
          linkedAt = p.clock.now;
        }
        SettingsRun dialog(p);
        bool wasBusy = false;
        std::size_t from = 0, to = 0;
        bool ended = false;
        p.clock.At(linkedAt + open, [&] {
          // Under way, or cut off by the link's command 30 and owed.
          wasBusy = p.link.QueryBusy() || p.link.QueryOwed();
          p.frame.setSilent(false);  // the frame answers the dialog
          from = p.frame.received().size();
          switch (kind) {
            case Kind::Settings: dialog.Open(); break;
            case Kind::Calibration:
              BeforeCalibration(p.ctx, p.rules, p.main, &p.link);
              p.clock.At(p.clock.now + 3000, [&] {
                to = p.frame.received().size();
                ended = true;
                AfterCalibration(p.ctx, p.rules, p.main, &p.link);
              });
              break;
            case Kind::Reset:
              p.view.answers = {true};
              p.reset.Start(p.link, p.view, [&] {
                to = p.frame.received().size();
                ended = true;
              });
              break;
          }
        });
        p.clock.RunUntil(linkedAt + open + 30000);
        if (kind == Kind::Settings) {
          ended = dialog.closed;
          to = dialog.closedAt;
          EXPECT_EQ(dialog.loads, (std::vector<bool>{true, true}));
        }
        ASSERT_TRUE(ended);
        int queriesWithin = 0, queriesAfter = 0;
        const auto received = p.frame.received();
        for (std::size_t i = from; i < received.size(); ++i) {
          if (test::hex(received[i].report).rfind("FC 08", 0) != 0) continue;
          (i < to ? queriesWithin : queriesAfter) += 1;
        }
        EXPECT_EQ(queriesWithin, 0) << "a query between the dialog's commands";
        interleaved += queriesWithin > 0;
        cutOff += wasBusy;
        EXPECT_EQ(queriesAfter, wasBusy ? 10 : 0) << "the whole query again, once";
        EXPECT_FALSE(p.link.QueryBusy());
        EXPECT_EQ(p.link.ModeFlag(), wasBusy || !silentToQuery ? 1u : 0u);
      }
    }
  }
  std::cout << "dialogs opened during the mode-flag query: " << cutOff << ", with a query among their commands: "
            << interleaved << "\n";
  EXPECT_GT(cutOff, 0);
}

// The multi-touch dialog's mode commands (its Apply, command 30 of a
// 0x5100 frame) against the mode-flag query of the link-up and against the
// settings dialog, the reset or the version query started around them, and
// the version query with the settings dialog opened 100 ms into it: over
// Apply times through the query, and the others started from before the
// Apply to after its command, no stream sends a report while another one is
// under way. The query that another stream cut off runs again whole
// afterwards, every Apply's command reaches the frame and the version query
// ends with the frame's identity.
TEST(OneClock, NoTwoCommandStreamsInterleaveAtTheFrame) {
  enum class Kind { None, Settings, Reset, Version, VersionThenSettings };
  int runs = 0, runsInterleaved = 0, reports = 0;
  for (const Kind kind : {Kind::None, Kind::Settings, Kind::Reset, Kind::Version, Kind::VersionThenSettings}) {
    for (std::uint64_t apply = 0; apply <= 1500; apply += 50) {
      for (std::int64_t open = -100; open <= (kind == Kind::None ? -100 : 200); open += 25) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", apply +" << apply << ", open " << open);
        Program p(0x5100);
        p.frame.setModeFlag(1);
        p.Start(0);
        p.clock.At(1000, [&] { p.PlugIn(); });
        std::uint64_t linkedAt = 0;
        while (!p.link.Linked()) {
          p.clock.RunUntil(p.clock.now + 10);
          linkedAt = p.clock.now;
        }
        // The multi-touch dialog links on its own count and sends the link's
        // command 30; the Apply comes after that.
        while (!p.keeper.Linked() || p.keeper.Busy() || p.Count("FC 30") == 0) p.clock.RunUntil(p.clock.now + 10);
        const std::uint64_t start = std::max(p.clock.now, linkedAt) + apply;
        const int modesBefore = p.Count("FC 30");
        p.clock.At(start, [&] { p.keeper.Apply(true, 5); });
        SettingsRun dialog(p);
        bool resetDone = false, versionDone = false;
        const auto at = std::uint64_t(std::int64_t(start) + open);
        if (kind == Kind::Version || kind == Kind::VersionThenSettings) {
          p.clock.At(at, [&] { EXPECT_TRUE(p.version.Start(p.identity, [&] { versionDone = true; })); });
        }
        if (kind == Kind::VersionThenSettings) p.clock.At(at + 100, [&] { dialog.Open(); });
        if (kind == Kind::Settings || kind == Kind::Reset) {
          p.clock.At(at, [&] {
            if (kind == Kind::Settings) {
              dialog.Open();
            } else {
              p.view.answers = {true};
              p.dialogIn = p.reset.Start(p.link, p.view, [&] {
                resetDone = true;
                p.dialogIn = false;
              });
            }
          });
        }
        p.clock.RunUntil(start + 30000);
        if (kind == Kind::Settings || kind == Kind::VersionThenSettings) {
          EXPECT_TRUE(dialog.closed);
        }
        if (kind == Kind::Version || kind == Kind::VersionThenSettings) {
          EXPECT_TRUE(versionDone);
          EXPECT_EQ(p.identity.release, 0x5100);
          EXPECT_FALSE(p.version.Busy());
        }
        if (kind == Kind::Reset) {
          EXPECT_TRUE(resetDone);
        }
        EXPECT_EQ(p.Count("FC 30") - modesBefore, 1) << "Apply's command, once";
        EXPECT_FALSE(p.link.QueryBusy());
        EXPECT_FALSE(p.keeper.Busy());
        EXPECT_EQ(p.link.ModeFlag(), 1u);
        const int n = p.interleaved[Program::kQuery] + p.interleaved[Program::kMode] +
                      p.interleaved[Program::kDialog] + p.interleaved[Program::kVersion];
        EXPECT_EQ(n, 0) << "query " << p.interleaved[Program::kQuery] << ", mode " << p.interleaved[Program::kMode]
                        << ", dialog " << p.interleaved[Program::kDialog] << ", version "
                        << p.interleaved[Program::kVersion];
        ++runs;
        runsInterleaved += n > 0;
        reports += n;
      }
    }
  }
  std::cout << "runs: " << runs << ", with streams interleaved: " << runsInterleaved << " (" << reports
            << " reports sent while another stream was under way)\n";
}

// Idle, the interfaces are walked at most once per tick for both dialogs, and
// with device notices not at all until something changes (a slow backstop
// aside); a frame plugged in is still seen at the next tick and linked by the
// usual counts.
TEST(OneClock, TheInterfacesAreWalkedOncePerTickAtMostAndNotAtAllWhileNothingChanges) {
  struct Case {
    const char* what;
    bool shared, notified;
  };
  for (const auto& c : {Case{"each tick walks on its own", false, false},
                        Case{"one look per tick of timer 1", true, false},
                        Case{"device notices", true, true}}) {
    SCOPED_TRACE(c.what);
    Program p(0x2023, c.shared, c.notified);
    p.Start(100);
    p.clock.RunUntil(1000);
    int mostInOneTick = 0;
    p.clock.onAfterHandler = [&, last = p.hid.Walks()](std::uintptr_t) mutable {
      mostInOneTick = std::max(mostInOneTick, p.hid.Walks() - last);
      last = p.hid.Walks();
    };
    const int before = p.hid.Walks();
    p.clock.RunUntil(121000);
    const int idle = p.hid.Walks() - before;
    std::cout << c.what << ": " << idle << " walks in 120 s idle (" << double(idle) / 120 << "/s)\n";
    EXPECT_LE(mostInOneTick, 1);
    if (c.shared && !c.notified) {
      EXPECT_LE(idle, 200 + 1) << "one per tick of timer 1";
    }
    if (c.notified) {
      const int looks = 120000 / 600 + 120000 / 500;  // the ticks of both dialogs
      EXPECT_LE(idle, looks / FrameSighting::kBackstopLooks + 1) << "only the backstop";
    }
    // Plugged in: seen at the next look, linked by the usual counts.
    p.PlugIn();
    const std::uint64_t plugged = p.clock.now;
    while (!(p.link.Linked() && p.keeper.Linked()) && p.clock.now < plugged + 20000) {
      p.clock.RunUntil(p.clock.now + 100);
    }
    EXPECT_TRUE(p.link.Linked());
    EXPECT_TRUE(p.keeper.Linked());
    EXPECT_LE(p.clock.now - plugged, 16u * 500 + 100) << "the keeper's fifteenth tick";
  }
}

}  // namespace
}  // namespace tessaron::win
