// The Windows settings dialog's core against a simulated frame and registry:
// what it loads, the slider steps and enables, what OK asks and writes, and
// the order of the writes to the registry and the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/settings_dialog.h"
#include "tessaron/windows/sim_hid.h"
#include "tessaron/windows/sim_registry.h"

namespace tessaron::win {
namespace {

using namespace std::chrono_literals;
namespace p = tessaron::proto;
namespace t = settings_text;

std::string Narrow(std::wstring_view w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? char(c) : '?';
  return s;
}

// Every write and pause, each with the number of frame commands before it.
struct Trail {
  std::vector<std::pair<std::size_t, std::string>> entries;
};

class TrailRegistry : public SimRegistry {
 public:
  TrailRegistry(Trail& trail, sim::SimFrame& frame) : trail_(trail), frame_(frame) {}
  bool WriteRegDword(RegRoot root, std::wstring_view key, std::wstring_view name, std::uint32_t v) override {
    Note(Narrow(name) + "=" + std::to_string(v));
    return SimRegistry::WriteRegDword(root, key, name, v);
  }
  bool WriteRegString(RegRoot root, std::wstring_view key, std::wstring_view name, std::wstring_view v) override {
    Note(Narrow(name) + "=\"" + Narrow(v) + "\"");
    return SimRegistry::WriteRegString(root, key, name, v);
  }
  bool WriteRegVolatileString(RegRoot root, std::wstring_view key, std::wstring_view name,
                              std::wstring_view v) override {
    Note(Narrow(name) + "=\"" + Narrow(v) + "\" volatile");
    return SimRegistry::WriteRegVolatileString(root, key, name, v);
  }
  void Note(std::string e) { trail_.entries.emplace_back(frame_.received().size(), std::move(e)); }

 private:
  Trail& trail_;
  sim::SimFrame& frame_;
};

class TrailPause : public Pause {
 public:
  explicit TrailPause(TrailRegistry& reg) : reg_(reg) {}
  void SleepMs(std::uint32_t ms) override { reg_.Note("sleep " + std::to_string(ms)); }

 private:
  TrailRegistry& reg_;
};

class TestHost : public SettingsHost {
 public:
  bool Ask(std::wstring_view line1, std::wstring_view line2) override {
    asked.push_back(std::wstring(line1) + L"|" + std::wstring(line2));
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question";
      return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    if (whileAsking) whileAsking();
    return a;
  }
  void LogOff() override { ++logOffs; }
  void LoadDone(bool ok) override { loads.push_back(ok); }
  void ApplyDone() override { ++applied; }

  // Runs while the question is open (its message loop delivers the timers).
  std::function<void()> whileAsking;

  std::deque<bool> answers;
  std::vector<std::wstring> asked;
  int logOffs = 0;
  std::vector<bool> loads;  // the end of each load
  int applied = 0;          // OK's writes have ended
};

// The dialog window's timers: a pause of the load's steps shows in the trail
// as a sleep, as the pauses of Apply do.
class TrailTimers : public TimerHost {
 public:
  explicit TrailTimers(TrailRegistry& reg) : reg_(reg) {}
  void StartTimer(std::uintptr_t id, std::uint32_t ms) override {
    running_[id] = ms;
    if (id == SettingsDialogCore::kStepTimer) reg_.Note("sleep " + std::to_string(ms));
  }
  void StopTimer(std::uintptr_t id) override { running_.erase(id); }
  bool Running(std::uintptr_t id) const { return running_.count(id) > 0; }

 private:
  TrailRegistry& reg_;
  std::map<std::uintptr_t, std::uint32_t> running_;
};

std::string Hex(const p::Report& r, std::size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[r[i] >> 4];
    s += d[r[i] & 15];
  }
  return s;
}

struct SettingsRig {
  explicit SettingsRig(std::uint16_t release = 0x3012) : frame(Config(release)), reg(trail, frame), pause(reg), timers(reg) {
    hid.AttachFrame(frame);
    core = std::make_unique<SettingsDialogCore>(hid, pause, reg, host, timers, release);
  }
  // Runs the step timer until nothing is under way (its pauses pass at once).
  void RunSteps() {
    for (int i = 0; i < 100000 && timers.Running(SettingsDialogCore::kStepTimer); ++i) core->OnStepTimer();
  }
  // The initialisation and its load, run to the end: true when it loaded.
  bool Init() {
    const auto before = host.loads.size();
    core->Init();
    RunSteps();
    return host.loads.size() == before + 1 && host.loads.back();
  }
  static sim::FrameConfig Config(std::uint16_t release) {
    sim::FrameConfig c;
    c.release = release;
    c.rightButton = {2000, 3, true};
    return c;
  }
  // The commands the frame received, first 9 bytes each.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const auto& r : frame.received()) out.push_back(Hex(r.report, 9));
    return out;
  }
  // Registry writes, pauses and commands merged in the order they happened.
  std::vector<std::string> Merged() const {
    std::vector<std::string> out;
    const auto cmds = frame.received();
    std::size_t next = 0;
    for (const auto& [before, e] : trail.entries) {
      while (next < before) out.push_back(Hex(cmds[next++].report, 9));
      out.push_back(e);
    }
    while (next < cmds.size()) out.push_back(Hex(cmds[next++].report, 9));
    return out;
  }

  sim::SimFrame frame;
  SimHidSystem hid;
  Trail trail;
  TrailRegistry reg;
  TrailPause pause;
  TrailTimers timers;
  TestHost host;
  std::unique_ptr<SettingsDialogCore> core;
};

// ---- loading ----------------------------------------------------------------------

TEST(SettingsLoad, AsksTheFrameAndReadsTheMouseKey) {
  SettingsRig rig;
  rig.reg.PutText(reg::kMouseKey, reg::kDoubleClickSpeed, L"480");
  rig.reg.PutText(reg::kMouseKey, reg::kDoubleClickHeight, L"40");
  ASSERT_TRUE(rig.Init());
  const SettingsValues& v = rig.core->Values();
  EXPECT_EQ(v.speed, 620);
  EXPECT_EQ(v.range, 40);
  EXPECT_EQ(v.duration, 2000);
  EXPECT_EQ(v.rightRange, 3);
  EXPECT_TRUE(v.rightOn);
  EXPECT_TRUE(v.touchOn);
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{true, true}));
  EXPECT_EQ(rig.Merged(), (std::vector<std::string>{"FC 03 00 00 00 00 00 00 00", "sleep 50",
                                                    "FC 07 00 00 00 00 00 00 00", "sleep 100"}));
  EXPECT_EQ(rig.hid.OpenHandles(), 0) << "the link is closed again";
  EXPECT_EQ(rig.reg.Changes(), 0);
}

TEST(SettingsLoad, TouchOffFromTheFrameDisablesEverything) {
  SettingsRig rig;
  rig.frame.receive(p::encodeTouchEnable(false));
  rig.frame.clearReceived();
  ASSERT_TRUE(rig.Init());
  EXPECT_FALSE(rig.core->Values().touchOn);
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{false, false}));
}

TEST(SettingsLoad, SlidersClipTheMouseValues) {
  struct Case {
    const wchar_t* speed;
    const wchar_t* height;
    int speedPos, rangePos;
  } cases[] = {
      {L"480", L"40", 620, 40},
      {L"", L"", 800, 10},        // no digits read as 0: 1100 limited to 800
      {L"1500", L"99", 300, 70},  // 1100 - 1500 is below the range
      {L"500ms", L"12px", 600, 12},
      {L"299", L"9", 800, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.speed) + " / " + Narrow(c.height));
    SettingsRig rig;
    rig.reg.PutText(reg::kMouseKey, reg::kDoubleClickSpeed, c.speed);
    rig.reg.PutText(reg::kMouseKey, reg::kDoubleClickHeight, c.height);
    ASSERT_TRUE(rig.Init());
    EXPECT_EQ(rig.core->Values().speed, c.speedPos);
    EXPECT_EQ(rig.core->Values().range, c.rangePos);
  }
  SettingsRig empty;  // nothing stored: "480" and "40"
  ASSERT_TRUE(empty.Init());
  EXPECT_EQ(empty.core->Values().speed, 620);
  EXPECT_EQ(empty.core->Values().range, 40);
}

TEST(SettingsLoad, OldFirmwareIsNotAskedAndTakesTouchFromTheRegistry) {
  for (std::uint32_t stored : {0u, 1u}) {
    SettingsRig rig(0x2004);
    rig.reg.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kAllEn2002, stored);
    ASSERT_TRUE(rig.Init());
    EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"FC 03 00 00 00 00 00 00 00"})) << "no 07";
    EXPECT_EQ(rig.core->Values().touchOn, stored != 0);
    EXPECT_EQ(rig.core->Enables(), (SettingsEnables{false, false})) << "whatever the box shows";
    rig.core->OnTouchBox(true);
    EXPECT_EQ(rig.core->Enables(), (SettingsEnables{true, true}));
  }
  SettingsRig fresh(0x2002);  // nothing stored: touch counts as enabled
  ASSERT_TRUE(fresh.Init());
  EXPECT_TRUE(fresh.core->Values().touchOn);
}

TEST(SettingsLoad, AFrameThatDoesNotAnswerOrIsGoneTakesTheErrorPath) {
  {
    SettingsRig rig;
    rig.frame.setSilent(true);
    rig.hid.SetWaitLimit(20ms);
    EXPECT_FALSE(rig.Init());
    EXPECT_EQ(rig.hid.OpenHandles(), 0);
  }
  {
    SettingsRig rig;
    rig.hid.DetachFrame(rig.frame);
    EXPECT_FALSE(rig.Init());
    EXPECT_FALSE(rig.core->FramePresent());
  }
  {
    SettingsRig rig;  // only the presence collection vanishes
    EXPECT_TRUE(rig.core->FramePresent());
    rig.hid.SetCollectionPresent(rig.frame, L"col04", false);
    EXPECT_FALSE(rig.core->FramePresent());
  }
}

// When the values are read again: at the initialisation and each time the
// dialog is shown, never while it hides or once it is closing (Cancel, OK, the
// error path, the frame pulled out). A load asked for while one runs follows
// it whole, so the exchanges never interleave; OK waits for the loads.
// Events: i initialisation, s shown, h hidden, r the step timer runs until
// nothing is under way, c closed, p the frame pulled out (timer 1 sees it),
// k OK.
TEST(SettingsReload, WhenTheValuesAreReadAgain) {
  struct Case {
    const char* events;
    bool silent;
    std::vector<std::string> sent;
    std::vector<bool> loads;
  };
  const std::vector<std::string> one{"FC 03", "FC 07"};
  const std::vector<std::string> two{"FC 03", "FC 07", "FC 03", "FC 07"};
  const Case cases[] = {
      {"isr", false, two, {true, true}},  // opening: the initialisation and the show
      {"irsr", false, two, {true, true}},
      {"isrhr", false, two, {true, true}},  // hiding reads nothing
      {"isrhrsr", false, {"FC 03", "FC 07", "FC 03", "FC 07", "FC 03", "FC 07"}, {true, true, true}},
      {"sir", false, one, {true}},        // a show before the initialisation has nothing to reload
      {"iscsr", false, {"FC 03"}, {}},    // closed while the first exchange was under way
      {"irpsr", false, one, {true}},      // pulled out: nothing more is read
      {"isr", true, {"FC 03"}, {false}},  // the first load fails: the reload queued behind is dropped
      {"isksr", false, {"FC 03", "FC 07", "FC 03", "FC 07", "FC 03", "FC 07"}, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.events) + (c.silent ? " silent" : ""));
    SettingsRig rig;
    rig.frame.setSilent(c.silent);
    rig.hid.SetWaitLimit(1ms);
    for (const char* e = c.events; *e; ++e) {
      switch (*e) {
        case 'i': rig.core->Init(); break;
        case 's': rig.core->OnShowWindow(true); break;
        case 'h': rig.core->OnShowWindow(false); break;
        case 'r': rig.RunSteps(); break;
        case 'c': rig.core->Close(); break;
        case 'p':
          rig.frame.setPlugged(false);
          rig.hid.DetachFrame(rig.frame);
          EXPECT_FALSE(rig.core->FramePresent());
          break;
        case 'k':
          EXPECT_TRUE(rig.core->Loading());
          EXPECT_EQ(rig.core->OnOk(), SettingsOk::StayOpen) << "the values are not all in";
          EXPECT_EQ(rig.reg.Changes(), 0);
          break;
      }
    }
    std::vector<std::string> sent;
    for (const auto& r : rig.frame.received()) sent.push_back(Hex(r.report, 2));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(rig.host.loads, c.loads);
    EXPECT_FALSE(rig.core->Loading());
    EXPECT_EQ(rig.hid.OpenHandles(), 0);
  }
}

// ---- steps and enables --------------------------------------------------------------

TEST(SettingsSteps, MoveByTheirStepAndStayInRange) {
  struct Case {
    SettingsStep step;
    int SettingsValues::*field;
    int from, to;
  } cases[] = {
      {SettingsStep::Slower, &SettingsValues::speed, 320, 300},  // not 270
      {SettingsStep::Slower, &SettingsValues::speed, 620, 570},
      {SettingsStep::Faster, &SettingsValues::speed, 780, 800},
      {SettingsStep::Smaller, &SettingsValues::range, 12, 10},
      {SettingsStep::Larger, &SettingsValues::range, 40, 45},
      {SettingsStep::Larger, &SettingsValues::range, 68, 70},
      {SettingsStep::Shorter, &SettingsValues::duration, 600, 500},
      {SettingsStep::Longer, &SettingsValues::duration, 2000, 2200},
      {SettingsStep::Longer, &SettingsValues::duration, 2400, 2500},
      {SettingsStep::RightSmaller, &SettingsValues::rightRange, 1, 1},
      {SettingsStep::RightSmaller, &SettingsValues::rightRange, 3, 2},
      {SettingsStep::RightLarger, &SettingsValues::rightRange, 5, 5},
      {SettingsStep::RightLarger, &SettingsValues::rightRange, 4, 5},
  };
  SettingsRig rig;
  for (const auto& c : cases) {
    SettingsValues v;
    v.*c.field = c.from;
    rig.core->SetValues(v);
    rig.core->OnStep(c.step);
    EXPECT_EQ(rig.core->Values().*c.field, c.to) << int(c.step) << " from " << c.from;
  }
}

TEST(SettingsEnables, RightButtonValuesFollowBothBoxes) {
  SettingsRig rig;
  ASSERT_TRUE(rig.Init());
  rig.core->OnRightBox(false);
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{true, false}));
  rig.core->OnTouchBox(false);
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{false, false}));
  rig.core->OnRightBox(true);  // touch off: nothing follows
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{false, false}));
  rig.core->OnTouchBox(true);
  EXPECT_EQ(rig.core->Enables(), (SettingsEnables{true, true}));
}

// ---- OK ---------------------------------------------------------------------------------

TEST(SettingsApply, WritesRegistryAndFrameInOrder) {
  SettingsRig rig;
  ASSERT_TRUE(rig.Init());
  rig.frame.clearReceived();
  rig.trail.entries.clear();
  SettingsValues v = rig.core->Values();
  v.speed = 700;
  v.range = 25;
  v.rightOn = false;
  v.duration = 1300;  // 0x514
  v.rightRange = 5;
  v.touchOn = true;
  rig.core->SetValues(v);
  rig.core->Apply();
  rig.RunSteps();
  EXPECT_EQ(rig.Merged(), (std::vector<std::string>{
                              "DoubleClickHeight=\"25\"",
                              "DoubleClickWidth=\"25\"",
                              "DoubleClickSpeed=\"400\"",
                              "all_en=1",
                              "FC 02 14 05 00 00 05 03 00",
                              "sleep 50",
                              "FC 04 00 01 00 00 00 00 00",
                              "sleep 50",
                              "all_en_2002=1",
                              "FC 06 01 00 00 00 00 00 00",
                              "sleep 50",
                          }));
  EXPECT_EQ(rig.frame.rightButton().durationMs, 1300u);
  EXPECT_EQ(rig.frame.rightButton().range, 5);
  EXPECT_FALSE(rig.frame.rightButton().on);
  EXPECT_TRUE(rig.frame.touchOn());
  EXPECT_EQ(rig.reg.Text(reg::kMouseKey, reg::kDoubleClickSpeed), L"400");
  EXPECT_EQ(rig.reg.Dword(reg::kServiceKey, reg::kAllEn), 1u);
  EXPECT_EQ(rig.hid.OpenHandles(), 0);
}

TEST(SettingsApply, WithoutAFrameTheRegistryIsWrittenAllTheSame) {
  SettingsRig rig;
  ASSERT_TRUE(rig.Init());
  rig.hid.DetachFrame(rig.frame);
  SettingsValues v = rig.core->Values();
  v.touchOn = false;
  rig.core->SetValues(v);
  rig.core->Apply();
  rig.RunSteps();
  EXPECT_EQ(rig.reg.Dword(reg::kServiceKey, reg::kAllEn), 0u);
  EXPECT_EQ(rig.reg.Dword(reg::kServiceKey, reg::kAllEn2002), 0u);
  EXPECT_EQ(rig.reg.Text(reg::kMouseKey, reg::kDoubleClickSpeed), L"480");
}

TEST(SettingsOk, AsksAndWritesAsTheAnswersAllow) {
  const std::wstring disable = std::wstring(t::kDisableTouch) + L"|" + std::wstring(t::kLoseControl);
  const std::wstring restart = std::wstring(t::kRestartNeeded) + L"|" + std::wstring(t::kRestartNow);
  struct Case {
    const char* what;
    bool changeDoubleClick;
    bool touchOn;
    std::deque<bool> answers;
    SettingsOk outcome;
    std::vector<std::wstring> asked;
    bool written;
    int logOffs;
    bool marker;
  } cases[] = {
      {"unchanged, touch on", false, true, {}, SettingsOk::Close, {}, true, 0, false},
      {"unchanged, touch off, no", false, false, {false}, SettingsOk::StayOpen, {disable}, false, 0, false},
      {"unchanged, touch off, yes", false, false, {true}, SettingsOk::Close, {disable}, true, 0, false},
      {"changed, restart now", true, true, {true}, SettingsOk::Close, {restart}, true, 1, false},
      {"changed, later, touch on", true, true, {false}, SettingsOk::Close, {restart}, true, 0, true},
      {"changed, later, touch off, no", true, false, {false, false}, SettingsOk::StayOpen, {restart, disable}, false,
       0, false},
      {"changed, later, touch off, yes", true, false, {false, true}, SettingsOk::Close, {restart, disable}, true, 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsRig rig;
    ASSERT_TRUE(rig.Init());
    rig.frame.clearReceived();
    SettingsValues v = rig.core->Values();
    if (c.changeDoubleClick) rig.core->OnStep(SettingsStep::Larger);
    v = rig.core->Values();
    v.touchOn = c.touchOn;
    rig.core->SetValues(v);
    rig.host.answers = c.answers;
    EXPECT_EQ(rig.core->OnOk(), c.outcome);
    rig.RunSteps();
    EXPECT_EQ(rig.host.applied, c.outcome == SettingsOk::Close ? 1 : 0) << "the dialog closes after the writes";
    EXPECT_EQ(rig.host.asked, c.asked);
    EXPECT_EQ(rig.reg.Changes() > 0, c.written);
    EXPECT_EQ(rig.frame.received().size(), c.written ? 3u : 0u);
    EXPECT_EQ(rig.host.logOffs, c.logOffs);
    EXPECT_EQ(rig.reg.Text(reg::kRunOnceKey, reg::kRestartMarker).value_or(L""), c.marker ? L"RunOnce" : L"");
    if (c.marker) {
      EXPECT_TRUE(rig.reg.KeyIsVolatile(reg::kRunOnceKey)) << "a RunOnce key made here is volatile";
    }
    if (c.written) {
      EXPECT_EQ(rig.reg.Text(reg::kMouseKey, reg::kDoubleClickHeight), c.changeDoubleClick ? L"45" : L"40");
    }
  }
}

// OK's writes wait out their pauses on the step timer; meanwhile the dialog
// stays: Cancel, a second OK and a pulled-out frame leave them be, and the
// log-off comes after the last write.
TEST(SettingsOk, LogOffComesAfterTheWrites) {
  SettingsRig rig;
  ASSERT_TRUE(rig.Init());
  rig.core->OnStep(SettingsStep::Faster);
  rig.host.answers = {true};
  rig.frame.clearReceived();
  ASSERT_EQ(rig.core->OnOk(), SettingsOk::Close);
  EXPECT_TRUE(rig.core->Applying());
  EXPECT_EQ(rig.host.logOffs, 0) << "not before the writes";
  EXPECT_EQ(rig.frame.received().size(), 1u) << "02, then its pause";
  EXPECT_FALSE(rig.core->Cancel());
  EXPECT_EQ(rig.core->OnOk(), SettingsOk::StayOpen);
  EXPECT_TRUE(rig.core->FramePresent());
  rig.RunSteps();
  EXPECT_EQ(rig.frame.received().size(), 3u);
  EXPECT_EQ(rig.host.logOffs, 1);
  EXPECT_EQ(rig.host.applied, 1);
  EXPECT_FALSE(rig.core->Applying());
  EXPECT_EQ(rig.hid.OpenHandles(), 0);
  EXPECT_EQ(rig.reg.Text(reg::kMouseKey, reg::kDoubleClickSpeed), L"430");
  EXPECT_FALSE(rig.reg.Text(reg::kRunOnceKey, reg::kRestartMarker).has_value()) << "no marker when logging off";
}

// The presence timer runs in the question's message loop: the frame pulled out
// while the user reads the question closes the dialog with the pulled-out box,
// and the answer given afterwards writes and sends nothing and logs nobody off.
TEST(SettingsOk, NothingIsWrittenOnceTheFrameWasPulledOutDuringTheQuestion) {
  struct Case {
    const char* what;
    bool changeDoubleClick;
    bool touchOn;
    std::deque<bool> answers;
    std::size_t pullAtQuestion;  // 1: the first question, 2: the second
  } cases[] = {
      {"touch off, yes", false, false, {true}, 1},
      {"changed, restart now", true, true, {true}, 1},
      {"changed, later", true, true, {false}, 1},
      {"changed, later, touch off, yes", true, false, {false, true}, 1},
      {"changed, later, touch off, pulled at the second, yes", true, false, {false, true}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsRig rig;
    ASSERT_TRUE(rig.Init());
    rig.frame.clearReceived();
    if (c.changeDoubleClick) rig.core->OnStep(SettingsStep::Larger);
    SettingsValues v = rig.core->Values();
    v.touchOn = c.touchOn;
    rig.core->SetValues(v);
    rig.host.answers = c.answers;
    std::size_t asked = 0;
    bool told = false;
    rig.host.whileAsking = [&] {
      if (++asked != c.pullAtQuestion) return;
      rig.frame.setPlugged(false);
      rig.hid.DetachFrame(rig.frame);
      told = !rig.core->FramePresent();  // the dialog shows the pulled-out box and closes as Cancel
    };
    const auto changesBefore = rig.reg.Changes();
    EXPECT_EQ(rig.core->OnOk(), SettingsOk::Abandoned);
    EXPECT_TRUE(told);
    EXPECT_EQ(rig.reg.Changes(), changesBefore);
    EXPECT_TRUE(rig.frame.received().empty());
    EXPECT_EQ(rig.host.logOffs, 0);
    EXPECT_EQ(rig.core->OnOk(), SettingsOk::Abandoned) << "and it stays so";
  }
}

// ---- the control panel page ------------------------------------------------------------

TEST(PenAndInputSettings, StartsControlByItsFullPath) {
  struct Case {
    const wchar_t* dir;
    const wchar_t* app;
  } cases[] = {
      {L"C:\\Windows", L"C:\\Windows\\system32\\control.exe"},
      {L"C:\\Windows\\", L"C:\\Windows\\system32\\control.exe"},
      {L"D:\\My Windows", L"D:\\My Windows\\system32\\control.exe"},
  };
  for (const auto& c : cases) {
    const auto launch = PenAndInputSettingsLaunch(c.dir);
    EXPECT_EQ(launch.application, c.app);
    EXPECT_EQ(launch.commandLine, L"\"" + std::wstring(c.app) + L"\" /name Microsoft.PenAndInputDevices");
  }
}

}  // namespace
}  // namespace tessaron::win
