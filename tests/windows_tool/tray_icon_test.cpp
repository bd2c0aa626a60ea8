// The tray icon keeper over a scripted notification area: the icon comes back
// after Explorer restarts and a refused add is retried until it is taken, so a
// hidden tool is never left without its icon.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tessaron/windows/tray_icon.h"

namespace tessaron::win {
namespace {

// A notification area that refuses the adds its script says and records every call.
class ScriptedShell : public TrayShell {
 public:
  bool AddIcon() override {
    const bool ok = refusals_ == 0;
    if (!ok) --refusals_;
    calls.push_back(ok ? "add" : "add refused");
    shown = shown || ok;
    return ok;
  }
  void RemoveIcon() override {
    calls.push_back("remove");
    shown = false;
  }
  void Refuse(int n) { refusals_ = n; }
  // Explorer restarted: the old icon is gone.
  void Restart() { shown = false; }

  std::vector<std::string> calls;
  bool shown = false;

 private:
  int refusals_ = 0;
};

class Timers : public TimerHost {
 public:
  void StartTimer(std::uintptr_t id, std::uint32_t ms) override { running[id] = ms; }
  void StopTimer(std::uintptr_t id) override { running.erase(id); }
  bool Running() const { return running.count(TrayIconKeeper::kRetryTimer) > 0; }
  std::map<std::uintptr_t, std::uint32_t> running;
};

struct Rig {
  ScriptedShell shell;
  Timers timers;
  TrayIconKeeper keeper{shell, timers};
  // The retry timer's ticks while it runs.
  void Tick(int n) {
    for (int i = 0; i < n && timers.Running(); ++i) keeper.OnTimer(TrayIconKeeper::kRetryTimer);
  }
};

TEST(TrayIconKeeper, ARefusedAddIsRetriedUntilTaken) {
  // A "-s" start at log-on, before the notification area exists.
  for (int refusals : {1, 2, 5}) {
    SCOPED_TRACE(refusals);
    Rig rig;
    rig.shell.Refuse(refusals);
    rig.keeper.Show();
    EXPECT_FALSE(rig.keeper.Added());
    ASSERT_TRUE(rig.timers.Running());
    EXPECT_EQ(rig.timers.running[TrayIconKeeper::kRetryTimer], TrayIconKeeper::kRetryMs);
    rig.Tick(100);
    EXPECT_TRUE(rig.shell.shown);
    EXPECT_TRUE(rig.keeper.Added());
    EXPECT_FALSE(rig.timers.Running()) << "no retries once taken";
    EXPECT_EQ(rig.shell.calls.size(), std::size_t(refusals) + 1);
  }
}

TEST(TrayIconKeeper, TaskbarCreatedAddsTheIconAgainOnlyWhenWanted) {
  struct Case {
    const char* name;
    bool hiddenToTray;
    int refusals;  // of the add after the restart
    std::vector<std::string> calls;  // after the restart
  } cases[] = {
      {"hidden", true, 0, {"add"}},
      {"hidden, new area not ready", true, 1, {"add refused", "add"}},
      {"window shown", false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.keeper.Show();
    if (!c.hiddenToTray) rig.keeper.Hide();
    rig.shell.calls.clear();
    rig.shell.Restart();
    rig.shell.Refuse(c.refusals);
    rig.keeper.OnTaskbarCreated();
    rig.Tick(10);
    EXPECT_EQ(rig.shell.calls, c.calls);
    EXPECT_EQ(rig.shell.shown, c.hiddenToTray);
    EXPECT_FALSE(rig.timers.Running());
  }
}

TEST(TrayIconKeeper, ShowingTheWindowStopsTheRetriesAndAddsOnce) {
  Rig rig;
  rig.shell.Refuse(3);
  rig.keeper.Show();
  rig.keeper.Show();  // WM_WINDOWPOSCHANGING comes many times
  rig.keeper.Hide();
  EXPECT_FALSE(rig.timers.Running());
  EXPECT_EQ(rig.shell.calls, (std::vector<std::string>{"add refused"})) << "nothing to remove";
  rig.shell.Refuse(0);
  rig.keeper.Show();
  rig.keeper.Show();
  rig.keeper.Hide();
  EXPECT_EQ(rig.shell.calls, (std::vector<std::string>{"add refused", "add", "remove"}));
  EXPECT_FALSE(rig.shell.shown);
}

}  // namespace
}  // namespace tessaron::win
