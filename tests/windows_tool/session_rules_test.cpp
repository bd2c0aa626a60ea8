// The session, screen-saver and power rules and the tablet input service
// keeper.
#include "tessaron/windows/sim_services.h"
#include "tool_fixture.h"

#include <algorithm>

namespace tessaron::win {
namespace {

class SessionRulesTest : public ToolFixture {
 protected:
  SessionRulesTest() {
    state.linked = true;
    state.release = 0x2010;
  }
  SessionRules rules{ctx, timers};
};

// One step of a scenario: an event, then what smo_en reads (nullopt: absent)
// and whether timer 2 runs.
enum class Ev { Lock, Unlock, ConsoleOff, ConsoleOn, Suspend, Resume, SaverOn, SaverOff, Timer2, OtherCode };
struct Step {
  Ev event;
  std::optional<std::uint32_t> smoEn;
  bool timer2 = false;
};

void Fire(SessionRules& rules, SimOsServices& os, Ev e) {
  switch (e) {
    case Ev::Lock: rules.OnSessionChange(wts::kSessionLock); break;
    case Ev::Unlock: rules.OnSessionChange(wts::kSessionUnlock); break;
    case Ev::ConsoleOff: rules.OnSessionChange(wts::kConsoleDisconnect); break;
    case Ev::ConsoleOn: rules.OnSessionChange(wts::kConsoleConnect); break;
    case Ev::Suspend: rules.OnPowerEvent(pbt::kSuspend); break;
    case Ev::Resume: rules.OnPowerEvent(pbt::kResumeSuspend); break;
    case Ev::SaverOn:
      os.screenSaverRunning = true;
      rules.ScreenSaverTick();
      break;
    case Ev::SaverOff:
      os.screenSaverRunning = false;
      rules.ScreenSaverTick();
      break;
    case Ev::Timer2: rules.OnRestoreTimer(); break;
    case Ev::OtherCode:
      rules.OnSessionChange(5);  // log-on
      rules.OnPowerEvent(18);    // automatic resume
      break;
  }
}

TEST_F(SessionRulesTest, TheRuleTable) {
  struct Scenario {
    const char* what;
    std::optional<std::uint32_t> smoEnBefore;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"lock and unlock with single-touch on", 1u, {{Ev::Lock, 0u}, {Ev::Unlock, 1u}}},
      {"lock and unlock with multi-touch on", 0u, {{Ev::Lock, 0u}, {Ev::Unlock, 0u}}},
      {"lock with smo_en absent counts as on", std::nullopt, {{Ev::Lock, 0u}, {Ev::Unlock, 1u}}},
      {"screen saver, restored 5 s after its end",
       1u,
       {{Ev::SaverOn, 0u}, {Ev::SaverOn, 0u}, {Ev::SaverOff, 0u, true}, {Ev::SaverOff, 0u, true}, {Ev::Timer2, 1u}}},
      {"screen saver ends into a locked session: the unlock restores",
       1u,
       {{Ev::SaverOn, 0u}, {Ev::Lock, 0u}, {Ev::SaverOff, 0u, true}, {Ev::Timer2, 0u}, {Ev::Unlock, 1u}}},
      {"sleep and resume", 1u, {{Ev::Suspend, 0u}, {Ev::Resume, 0u, true}, {Ev::Timer2, 1u}}},
      {"sleep in a locked session", 1u, {{Ev::Lock, 0u}, {Ev::Suspend, 0u}, {Ev::Resume, 0u, true}, {Ev::Timer2, 0u},
                                         {Ev::Unlock, 1u}}},
      {"console away and back", 1u, {{Ev::ConsoleOff, 0u}, {Ev::ConsoleOn, 1u}}},
      {"console away in multi-touch mode", 0u, {{Ev::ConsoleOff, 0u}, {Ev::ConsoleOn, 0u}}},
      {"console back without leaving first writes nothing", std::nullopt, {{Ev::ConsoleOn, std::nullopt}}},
      {"other codes are ignored", 1u, {{Ev::OtherCode, 1u}, {Ev::Timer2, 1u}}},
      {"the first suspension records, the second changes nothing",
       1u,
       {{Ev::Lock, 0u}, {Ev::SaverOn, 0u}, {Ev::Unlock, 1u}}},
  };
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    SimRegistry reg;
    SimOsServices sys;
    SimTimerHost tm;
    ToolContext cx{hid, reg, sys, state};
    SessionRules r(cx, tm);
    if (sc.smoEnBefore) reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, *sc.smoEnBefore);
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const auto& st = sc.steps[i];
      Fire(r, sys, st.event);
      EXPECT_EQ(reg.Dword(reg::kServiceKey, reg::kSmoEn), st.smoEn);
      EXPECT_EQ(tm.Running(tool::kRestoreTimer), st.timer2);
      if (st.timer2) {
        EXPECT_EQ(tm.Interval(tool::kRestoreTimer), tool::kRestoreDelayMs);
      }
    }
  }
}

TEST_F(SessionRulesTest, NewerFramesAndNoFrameAreLeftAlone) {
  struct Case {
    bool linked;
    std::uint16_t release;
  };
  for (const auto c : {Case{true, 0x2023}, Case{true, 0x3012}, Case{false, 0x2010}, Case{false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.linked << " " << std::hex << c.release);
    state.linked = c.linked;
    state.release = c.release;
    SimRegistry reg;
    ToolContext cx{hid, reg, os, state};
    SimTimerHost tm;
    SessionRules r(cx, tm);
    for (Ev e : {Ev::Lock, Ev::ConsoleOff, Ev::Suspend, Ev::Resume, Ev::SaverOn, Ev::SaverOff, Ev::Timer2,
                 Ev::ConsoleOn, Ev::Unlock}) {
      Fire(r, os, e);
    }
    EXPECT_EQ(reg.Changes(), 0);
    EXPECT_FALSE(tm.Running(tool::kRestoreTimer));
  }
}

TEST_F(SessionRulesTest, TheTimerStopsAfterItsOneRestore) {
  SetSmoEn(1);
  Fire(rules, os, Ev::Suspend);
  Fire(rules, os, Ev::Resume);
  Fire(rules, os, Ev::Timer2);
  EXPECT_FALSE(timers.Running(tool::kRestoreTimer));
  EXPECT_FALSE(rules.Suspended());
}

// The user's choice survives every order of the events that turn single-touch
// mode off and back on, also when the frame goes and relinks (or is still
// counting) in between and when a calibration runs meanwhile: each pair of a
// beginning and its end is interleaved with the others in every order; timer
// 2 fires either as soon as it was started or only at the end. Once every
// pair has ended, smo_en is the user's choice again. And whenever the session
// ends (or the program closes) in the middle, the choice is written back.
TEST_F(SessionRulesTest, TheChoiceSurvivesEveryOrderOfEvents) {
  enum class Pair { Lock, Sleep, Saver, Console, Relink, Calibration };
  const Pair all[] = {Pair::Lock, Pair::Sleep, Pair::Saver, Pair::Console, Pair::Relink, Pair::Calibration};
  struct World {
    SimRegistry reg;
    SimOsServices os;
    SimTimerHost timers;
    ToolState state{0x2010, true};
    ToolContext ctx;
    SessionRules rules;
    explicit World(SimHidSystem& hid) : ctx{hid, reg, os, state}, rules(ctx, timers) {}
    void Event(Pair p, bool begin, bool timerAtOnce) {
      switch (p) {
        case Pair::Lock: rules.OnSessionChange(begin ? wts::kSessionLock : wts::kSessionUnlock); break;
        case Pair::Sleep: rules.OnPowerEvent(begin ? pbt::kSuspend : pbt::kResumeSuspend); break;
        case Pair::Saver:
          os.screenSaverRunning = begin;
          rules.ScreenSaverTick();
          break;
        case Pair::Console: rules.OnSessionChange(begin ? wts::kConsoleDisconnect : wts::kConsoleConnect); break;
        case Pair::Relink:
          // The frame goes (the dialog unlinks), comes back and relinks.
          state.linked = !begin;
          state.release = begin ? 0 : 0x2010;
          if (!begin) rules.ResetAfterLink();
          break;
        case Pair::Calibration:
          if (begin) {
            BeforeCalibration(ctx, rules, timers);
          } else {
            AfterCalibration(ctx, rules, timers);
          }
          break;
      }
      if (timerAtOnce && timers.Running(tool::kRestoreTimer)) rules.OnRestoreTimer();
    }
  };
  int orders = 0;
  // Four of the six pairs at a time: every interleaving of their eight events
  // in which each pair begins before it ends.
  for (int skipA = 0; skipA < 6; ++skipA) {
    for (int skipB = skipA + 1; skipB < 6; ++skipB) {
      std::vector<Pair> pairs;
      for (int i = 0; i < 6; ++i) {
        if (i != skipA && i != skipB) pairs.push_back(all[i]);
      }
      std::vector<int> seq{0, 0, 1, 1, 2, 2, 3, 3};  // the pair of each event; its first is the beginning
      do {
        for (std::uint32_t choice : {0u, 1u}) {
          for (bool timerAtOnce : {true, false}) {
            ++orders;
            World w(hid);
            w.reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, choice);
            bool begun[4] = {};
            std::vector<std::pair<Pair, bool>> events;
            for (int i : seq) {
              events.emplace_back(pairs[std::size_t(i)], !begun[i]);
              begun[i] = true;
            }
            for (const auto& [p, begin] : events) w.Event(p, begin, timerAtOnce);
            if (w.timers.Running(tool::kRestoreTimer)) w.rules.OnRestoreTimer();
            const auto got = w.reg.Dword(reg::kServiceKey, reg::kSmoEn);
            if (got != choice) {
              std::string order;
              for (const auto& [p, begin] : events) order += std::to_string(int(p)) + (begin ? "+ " : "- ");
              ADD_FAILURE() << "choice " << choice << (timerAtOnce ? ", timer at once" : ", timer at the end")
                            << ", order " << order << ": smo_en " << got.value_or(99);
              return;
            }
            // The session ends after each prefix of the order.
            if (choice == 1 && !timerAtOnce) {
              for (std::size_t cut = 1; cut < events.size(); ++cut) {
                World e(hid);
                e.reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 1);
                for (std::size_t k = 0; k < cut; ++k) e.Event(events[k].first, events[k].second, false);
                e.rules.RestoreForExit();
                if (e.reg.Dword(reg::kServiceKey, reg::kSmoEn) != 1u) {
                  ADD_FAILURE() << "the session ended after " << cut << " events of an order: smo_en "
                                << e.reg.Dword(reg::kServiceKey, reg::kSmoEn).value_or(99);
                  return;
                }
              }
            }
          }
        }
      } while (std::next_permutation(seq.begin(), seq.end()));
    }
  }
  EXPECT_EQ(orders, 15 * 2520 * 4);
}

// A restore by timer 2 that falls during a calibration does not switch
// single-touch mode on under it; the end of the calibration does.
TEST_F(SessionRulesTest, Timer2KeepsSingleTouchOffDuringACalibration) {
  SetSmoEn(1);
  Fire(rules, os, Ev::Suspend);
  Fire(rules, os, Ev::Resume);
  BeforeCalibration(ctx, rules, timers);
  Fire(rules, os, Ev::Timer2);
  EXPECT_EQ(SmoEn(), 0u);
  AfterCalibration(ctx, rules, timers);
  EXPECT_EQ(SmoEn(), 1u);
}

// ---- the tablet input service keeper ----------------------------------------------

// Runs the keeper's wait timer until it stops: the waits it asked for, in order.
std::vector<std::uint32_t> RunWaits(TabletServiceKeeper& keeper, SimTimerHost& timers) {
  for (int i = 0; i < 100 && timers.Running(tool::kServiceWaitTimer); ++i) keeper.OnWaitTimer();
  return timers.StartsOf(tool::kServiceWaitTimer);
}

TEST(TabletServiceKeeper, StartsAStoppedServiceAndWaitsForItToRun) {
  SimServiceControl sc;
  SimTimerHost timers;
  sc.afterStart = {{svc::kStartPending, 2500}, {svc::kStartPending, 300}, {svc::kRunning, 0}};
  TabletServiceKeeper keeper(sc, timers, true);
  keeper.Tick();
  EXPECT_EQ(sc.openedName, L"TabletInputService");
  EXPECT_EQ(sc.starts, 1);
  // The tick itself waits for nothing: the service is looked at again on the
  // wait timer, and timer 1's ticks meanwhile leave it alone.
  EXPECT_TRUE(keeper.Waiting());
  EXPECT_EQ(sc.closes, 0);
  keeper.Tick();
  EXPECT_EQ(sc.opens, 1);
  // The hint before each check, held to 1..10 s.
  EXPECT_EQ(RunWaits(keeper, timers), (std::vector<std::uint32_t>{2500, 1000}));
  EXPECT_TRUE(keeper.SawRunning());
  EXPECT_FALSE(keeper.Waiting());
  EXPECT_EQ(sc.closes, 1);
  // Running now: the next tick starts nothing.
  keeper.Tick();
  EXPECT_EQ(sc.starts, 1);
}

TEST(TabletServiceKeeper, EveryWaitAndTheWholeWaitAreBounded) {
  struct Case {
    const char* what;
    std::deque<ServiceStatus> afterStart;
    std::vector<std::uint32_t> pauses;
    bool started;
  };
  const Case cases[] = {
      {"a wait hint of 0 still pauses", {{svc::kStartPending, 0}, {svc::kRunning, 0}}, {1000}, true},
      {"a huge hint is cut to 10 s", {{svc::kStartPending, 600000}, {svc::kRunning, 0}}, {10000}, true},
      {"pending for ever ends after 30 s",
       {{svc::kStartPending, 10000}},
       {10000, 10000, 10000},
       false},
      {"pending with hint 0 ends after 30 s too",
       {{svc::kStartPending, 0}},
       std::vector<std::uint32_t>(30, 1000),
       false},
      {"stopped again right after its start", {{svc::kStartPending, 0}, {svc::kStopped, 0}}, {1000}, false},
      {"a status that cannot be read", {{svc::kStartPending, 0}, {0, 0}}, {1000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimServiceControl sc;
    SimTimerHost timers;
    sc.afterStart = c.afterStart;
    TabletServiceKeeper keeper(sc, timers, true);
    keeper.Tick();
    EXPECT_EQ(RunWaits(keeper, timers), c.pauses);
    EXPECT_EQ(keeper.SawRunning(), c.started);
    EXPECT_FALSE(timers.Running(tool::kServiceWaitTimer));
    EXPECT_EQ(sc.closes, 1);
  }
}

TEST(TabletServiceKeeper, OnlyOnWindows7AndNeverAgainWithoutTheRights) {
  {
    SimServiceControl sc;
    SimTimerHost timers;
    TabletServiceKeeper keeper(sc, timers, false);
    keeper.Tick();
    EXPECT_EQ(sc.opens, 0);
  }
  {
    SimServiceControl sc;
    SimTimerHost timers;
    sc.managerDenied = true;
    TabletServiceKeeper keeper(sc, timers, true);
    keeper.Tick();
    keeper.Tick();
    EXPECT_EQ(sc.opens, 1) << "a refused service manager is not asked on every tick";
    EXPECT_TRUE(keeper.GaveUp());
  }
  {
    SimServiceControl sc;
    SimTimerHost timers;
    sc.serviceMissing = true;
    TabletServiceKeeper keeper(sc, timers, true);
    for (int i = 0; i < TabletServiceKeeper::kMissingServiceTicks; ++i) keeper.Tick();
    EXPECT_EQ(sc.opens, 1) << "not on every tick";
    keeper.Tick();
    EXPECT_EQ(sc.opens, 2) << "a missing service is looked for again, about once a minute";
  }
  {
    SimServiceControl sc;
    SimTimerHost timers;
    sc.startFails = true;
    TabletServiceKeeper keeper(sc, timers, true);
    keeper.Tick();
    EXPECT_FALSE(keeper.SawRunning());
    EXPECT_TRUE(timers.started.empty());
    EXPECT_EQ(sc.closes, 1);
  }
}

}  // namespace
}  // namespace tessaron::win
