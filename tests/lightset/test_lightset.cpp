// The light diagnostics screen, driven directly on one 1920 x 1080 screen:
// frame replies go into DoRecv03, commands are recorded from Write03, the
// polling cycle is stepped by calling ontimer.
#include <QImage>
#include <QTemporaryDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "command_recorder.h"
#include "qt_test_support.h"
#include "lightset_dlg.h"
#include "lightset_rules.h"

namespace p = tessaron::proto;
namespace lt = tessaron::lights;
using tessaron::test::CommandRecorder;
using tessaron::test::deliver;

// Reads the dialog's light counts, pause counter, ready flag and stored graph points, so the tests
// can check state that no widget shows.
struct LightSetDlgProbe {
  static int xTotal(const LightSet_dlg& d) { return d.XTotal; }
  static int yTotal(const LightSet_dlg& d) { return d.YTotal; }
  static int timerStop(const LightSet_dlg& d) { return d.TimerStop; }
  static bool ready(const LightSet_dlg& d) { return d.Ready; }
  // The index goes straight into the dialog's array unchecked, so callers keep it under the
  // capacity the dialog allocates; the tests read at most X light 95 and Y light 66.
  static QPoint xLevel(const LightSet_dlg& d, int i) { return d.XADC_point[i]; }
  static QPoint xAgc(const LightSet_dlg& d, int i) { return d.XAGC_point[i]; }
  static QPoint yLevel(const LightSet_dlg& d, int i) { return d.YADC_point[i]; }
};
using Probe = LightSetDlgProbe;

namespace {

// The dialog goes full screen, so this is both the desk size handed to the pure rules and the size
// the mouse test asserts for the shown dialog.
const QSize kDesk(1920, 1080);

// Builds one level report whose entries all carry the same level and AGC, starting at light
// `first`. The stores below always touch 27 lights, which fits the steps of 27 used to cover 96 or
// 54 lights.
p::LevelBlock block(std::uint8_t axis, std::uint16_t first, std::uint8_t level = 100, std::uint8_t agc = 20) {
  p::LevelBlock b;
  b.axis = axis;
  b.first = first;
  for (auto& e : b.entries) e = {level, agc};
  return b;
}

// ADC 1600 and ORG 3295 are fixed so that the reply test can check them in the LightADC and
// LightORG fields whatever offset and AGC a case uses.
p::LightState lightState(std::uint8_t axis, std::uint16_t light, int offset, std::uint8_t agc, bool disabled = false) {
  p::LightState s;
  s.axis = axis;
  s.light = light;
  s.offset = offset;
  s.agc = agc;
  s.adc = 1600;
  s.org = 3295;
  s.disabled = disabled;
  return s;
}

}  // namespace

// ---- rules -----------------------------------------------------------------------

TEST(LightRules, PollCycleRunsLightYXAndPausesAfterReadAndWrite) {
  using A = lt::PollAction;
  // From the read pause the first five ticks skip, then steps 0, 1 and 2 repeat; at 180 ms a tick
  // that makes the 900 ms pause the dialog test mentions.
  int stop = lt::kReadPause, step = 0;
  std::vector<A> got;
  for (int i = 0; i < 11; ++i) got.push_back(lt::pollTick(stop, step));
  EXPECT_EQ(got, (std::vector<A>{A::Skip, A::Skip, A::Skip, A::Skip, A::Skip, A::RequestLight, A::QueryY, A::QueryX,
                                 A::RequestLight, A::QueryY, A::QueryX}));
  // The write pause skips ten ticks, which is the 1.8 s the dialog test waits out after a write.
  stop = lt::kWritePause;
  int skipped = 0;
  while (lt::pollTick(stop, step) == A::Skip) ++skipped;
  EXPECT_EQ(skipped, 10);
}

// The light number is the distance along the edge times the count, over the size plus one. For a
// click at (100, H-50) the bottom band wins, giving X 100*96/1921 = 4. At (50, H-100) the left
// band wins, giving Y 100*54/1081 = 4, counted from the bottom.
TEST(LightRules, ClickNearAnEdgeChoosesALight) {
  struct Case {
    QPoint pos;
    std::optional<lt::Choice> want;
  };
  // Distances from the bottom are H minus y, so (0, 0) is 1080 up and names the top Y light:
  // 1080*54/1081 = 53.
  const int H = kDesk.height();
  const Case cases[] = {
      // the three examples: 100 from the left and 50 up, 50 from the left and 100 up, the middle
      {QPoint(100, H - 50), lt::Choice{"X", 100 * 96 / 1921}},
      {QPoint(50, H - 100), lt::Choice{"Y", 100 * 54 / 1081}},
      {QPoint(960, 540), std::nullopt},
      // boundaries: x <= d wins on the diagonal; neither band above 249
      {QPoint(249, H - 249), lt::Choice{"Y", 249 * 54 / 1081}},
      {QPoint(250, H - 249), lt::Choice{"X", 250 * 96 / 1921}},
      {QPoint(250, H - 250), std::nullopt},
      {QPoint(1919, H - 1), lt::Choice{"X", 95}},
      {QPoint(0, 0), lt::Choice{"Y", 1080 * 54 / 1081}},
  };
  // On the diagonal (249, 249 up) the left edge wins. One pixel further right, (250, 249 up), the
  // bottom edge wins, and at 250 both bands are left.
  for (const Case& c : cases) {
    const auto got = lt::choiceFromClick(c.pos, kDesk, 96, 54);
    // Presence is asserted before the optional is read, so a wrong empty result stops the case
    // before it is dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.pos.x() << "," << c.pos.y();
    if (got) {
      EXPECT_EQ(got->dir, c.want->dir) << c.pos.x() << "," << c.pos.y();
      EXPECT_EQ(got->num, c.want->num) << c.pos.x() << "," << c.pos.y();
    }
  }
  // Without counts a click still names light 0, and divides by nothing.
  EXPECT_EQ(lt::choiceFromClick(QPoint(100, H - 50), kDesk, 0, 0)->num, 0);
}

// Raising stops at offset 50. Lowering stops at -50, and the cases also block -3 with AGC 3 and 0
// with AGC 0, while -2 with AGC 3 is allowed.
TEST(LightRules, SignalIntensityLimits) {
  struct Case {
    int offset, agc;
    bool raise, lower;
  };
  const Case cases[] = {
      {0, 20, true, true},   {49, 20, true, true},    {50, 20, false, true},  {-49, 100, true, true},
      {-50, 100, true, false}, {-3, 3, true, false},  {-2, 3, true, true},    {0, 0, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lt::canRaise(c.offset), c.raise) << c.offset;
    EXPECT_EQ(lt::canLower(c.offset, c.agc), c.lower) << c.offset << " agc " << c.agc;
  }
}

// X captions stand 100 above the bottom and 10 right of the light's right edge. From the light
// whose index plus one reaches 64, the caption stands 160 left of that edge instead.
TEST(LightRules, CaptionMovesLeftInTheLastThirdAndBelowInTheLowestThird) {
  // 96 X lights: 2 * 96 / 3 = 64.
  EXPECT_EQ(lt::xCaptionOrigin(0, 96, kDesk), QPoint(1920 * 1 / 96 + 10, 980));
  // Light 62 ends at 1920*63/96 = 1260, so its caption starts at 1270. Light 63 ends at 1280, so
  // its caption starts at 1120.
  EXPECT_EQ(lt::xCaptionOrigin(62, 96, kDesk), QPoint(1920 * 63 / 96 + 10, 980));
  EXPECT_EQ(lt::xCaptionOrigin(63, 96, kDesk), QPoint(1920 * 64 / 96 - 160, 980));
  EXPECT_EQ(lt::xCaptionOrigin(95, 96, kDesk), QPoint(1920 - 160, 980));
  // 54 Y lights: 54 / 3 = 18; light 0 is at the bottom.
  EXPECT_EQ(lt::yCaptionOrigin(17, 54, 700), QPoint(60, 720));
  // Index 18 is the first of the lowest third of 54 (54 / 3 = 18). There the caption's y drops
  // from 720 to 693 for the same third argument.
  EXPECT_EQ(lt::yCaptionOrigin(18, 54, 700), QPoint(60, 693));
  EXPECT_EQ(lt::captionText(7, 1600, 20), QString("Num:7  ADC:1600  AGC:20"));
}

// X points put the light at 1920*i/96 and measure up from 1080. Level 100 lands at 980, and AGC 20
// lands at 980 too, because AGC is drawn at five times its value; the same holds for 10 at 50 and
// 3 at 15 below.
TEST(LightRules, GraphCoordinates) {
  const auto x = lt::xGraphPoints(48, {100, 20}, 96, kDesk);
  EXPECT_EQ(x.level, QPoint(960, 980));
  EXPECT_EQ(x.agc, QPoint(960, 980));
  EXPECT_EQ(lt::xGraphPoints(95, {0, 0}, 96, kDesk).level, QPoint(1900, 1080));
  // Y points swap the axes. The level is the x distance from the left edge, and light i sits at
  // 1080 - 1080*i/54, so light 0 is on the bottom edge.
  const auto y0 = lt::yGraphPoints(0, {100, 20}, 54, kDesk);
  EXPECT_EQ(y0.level, QPoint(100, 1080));
  EXPECT_EQ(y0.agc, QPoint(100, 1080));
  EXPECT_EQ(lt::yGraphPoints(27, {7, 3}, 54, kDesk).level, QPoint(7, 540));
  EXPECT_EQ(lt::yGraphPoints(53, {7, 3}, 54, kDesk).agc, QPoint(15, 1080 - 1080 * 53 / 54));
}

// Arrays larger than the capacities, so that a write past them shows.
struct Arrays {
  // The extra 100 entries per array, filled with the marker (-7, -7), let touched() count a write
  // that lands past the 500 X or 350 Y capacity instead of corrupting memory unseen.
  static constexpr int kSlack = 100;
  std::vector<QPoint> xl = std::vector<QPoint>(lt::kMaxXLights + kSlack, QPoint(-7, -7));
  std::vector<QPoint> xa = xl;
  std::vector<QPoint> yl = std::vector<QPoint>(lt::kMaxYLights + kSlack, QPoint(-7, -7));
  std::vector<QPoint> ya = yl;
  // Hands out raw pointers into the four vectors; they stay valid only while this Arrays lives and
  // its vectors keep their size.
  lt::PointArrays view() { return {xl.data(), xa.data(), yl.data(), ya.data()}; }
  // Counts entries in [from, to) that no longer hold the marker, so `to` must not pass the
  // vector's size (600 for X, 450 for Y).
  static int touched(const std::vector<QPoint>& v, int from, int to) {
    int n = 0;
    for (int i = from; i < to; ++i) n += v[std::size_t(i)] != QPoint(-7, -7);
    return n;
  }
};

TEST(LightRules, XBlockEndsAtTheLastLightYBlockStoresAll) {
  Arrays a;
  // A block from 93 with 96 X lights stores only 93 to 95 and returns true, because it reached the
  // last light.
  EXPECT_TRUE(lt::storeLevelBlock(block(p::kAxisX, 93), 96, 54, kDesk, a.view()));
  EXPECT_EQ(Arrays::touched(a.xl, 0, 600), 3) << "lights 93..95 only";
  // Light 95 sits at 1920*95/96 = 1900, and level 100 lands at 1080 - 100 = 980.
  EXPECT_EQ(a.xl[95], QPoint(1900, 980));
  // A block from 0 stores lights 0 to 26 but doesn't reach light 95, so no repaint is asked for.
  EXPECT_FALSE(lt::storeLevelBlock(block(p::kAxisX, 0), 96, 54, kDesk, a.view())) << "no last light, no repaint";
  EXPECT_EQ(Arrays::touched(a.xl, 0, 27), 27);

  // With 54 Y lights, a block from 40 still stores all 27 entries, up to light 66, and returns
  // false.
  EXPECT_FALSE(lt::storeLevelBlock(block(p::kAxisY, 40), 96, 54, kDesk, a.view()));
  EXPECT_EQ(Arrays::touched(a.yl, 40, 67), 27) << "even past the count";
  EXPECT_EQ(Arrays::touched(a.ya, 0, 450), 27);
}

TEST(LightRules, LevelsBeyondCapacityOrWithoutCountDoNoHarm) {
  Arrays a;
  // A count of 0 on either axis stores nothing on that axis, so the division by the count is never
  // reached.
  EXPECT_FALSE(lt::storeLevelBlock(block(p::kAxisX, 0), 0, 54, kDesk, a.view()));
  EXPECT_FALSE(lt::storeLevelBlock(block(p::kAxisY, 0), 96, 0, kDesk, a.view()));
  EXPECT_EQ(Arrays::touched(a.xl, 0, 600) + Arrays::touched(a.yl, 0, 450), 0) << "nothing while a count is 0";

  // 520 X and 400 Y lights: the entries past 500 and 350 are dropped.
  EXPECT_FALSE(lt::storeLevelBlock(block(p::kAxisX, 486), 520, 400, kDesk, a.view()));
  // 486 to 499 are the 14 lights below the 500 capacity; the 13 entries of the block past it go
  // nowhere.
  EXPECT_EQ(Arrays::touched(a.xl, 486, 500), 14);
  EXPECT_EQ(Arrays::touched(a.xl, 500, 600) + Arrays::touched(a.xa, 500, 600), 0);
  lt::storeLevelBlock(block(p::kAxisY, 340), 520, 400, kDesk, a.view());
  EXPECT_EQ(Arrays::touched(a.yl, 350, 450) + Arrays::touched(a.ya, 350, 450), 0);
  // A start of 65535, the largest 16-bit value, lies past every capacity, so nothing lands in the
  // slack.
  lt::storeLevelBlock(block(p::kAxisX, 65535), 520, 400, kDesk, a.view());
  EXPECT_EQ(Arrays::touched(a.xl, 500, 600), 0);
}

// ---- the dialog ---------------------------------------------------------------------

class LightFixture : public ::testing::Test {
 protected:
  // The recorder is attached before any test shows the dialog, so the ADC read sent on show is
  // recorded too.
  void SetUp() override {
    sent.attach(&dlg);
    // The tests tick the poll by hand. The dialog's own 180 ms timer still
    // runs but ticks nothing (the real-timer test connects it again): on a
    // busy machine showing the window alone can outlast a period, and that
    // tick came on top of the hand's.
    ASSERT_NE(pollTimer(), nullptr);
    QObject::disconnect(pollTimer(), &QTimer::timeout, &dlg, &LightSet_dlg::ontimer);
  }
  // The dialog's single QTimer, found through the support helper. SetUp's ASSERT_NE stops a test
  // whose dialog has none, so the disconnect and the reconnect below always get a timer.
  QTimer* pollTimer() { return tessaron::test::onlyTimer(dlg); }
  // Hiding sends another ADC read, as the polling test shows, so it is done only when a test left
  // the dialog shown.
  void TearDown() override {
    if (dlg.isVisible()) dlg.hide();
  }
  template <class T>
  T* w(const char* name) {
    return dlg.findChild<T*>(name);
  }
  QLineEdit* edit(const char* name) { return w<QLineEdit>(name); }
  QPushButton* button(const char* name) { return w<QPushButton>(name); }
  // Shows the screen, lets the first read pause pass and gives it counts.
  void showWithCounts(int x = 96, int y = 54) {
    ASSERT_TRUE(tessaron::test::showSettled(dlg));
    // After kReadPause ticks the pause has run out but nothing has been polled yet, so the next
    // tick is step 0.
    for (int i = 0; i < lt::kReadPause; ++i) dlg.ontimer();
    deliver(dlg, p::encodeLightCounts({std::uint16_t(x), std::uint16_t(y)}));
    // Drops the read request sent on show, so every test using this starts counting sent reports
    // from zero.
    sent.clear();
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) dlg.ontimer();
  }
  // Declared before the recorder, so the dialog already exists when SetUp attaches the recorder to
  // it.
  LightSet_dlg dlg;
  CommandRecorder sent;
};

TEST_F(LightFixture, BuiltWithThePanelInItsStartState) {
  EXPECT_TRUE(button("LightChooseBtn")->isHidden());
  EXPECT_FALSE(button("LightChooseBtn_2")->isEnabled());
  EXPECT_EQ(button("LightChooseBtn_2")->text(), QString("Disable"));
  EXPECT_FALSE(button("LightAddBtn")->isEnabled());
  EXPECT_FALSE(button("LightDecBtn")->isEnabled());
  for (const char* name : {"LightADC", "LightORG", "LightAGC", "LightAGCSet"}) {
    EXPECT_FALSE(edit(name)->isEnabled()) << name;
    EXPECT_TRUE(edit(name)->isReadOnly()) << name;
  }
  EXPECT_EQ(dlg.windowTitle(), QString("Light diagnostics"));
  EXPECT_TRUE(sent.reports.empty());
}

// On show the dialog sends exactly one ADC read and goes full screen. Ready is set only by the
// first tick after the pause, and Y is asked for before X.
TEST_F(LightFixture, ShowReadsThenPollsLightYXEvery180ms) {
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.reports[0], p::encodeAdcRead());
  EXPECT_TRUE(dlg.windowState() & Qt::WindowFullScreen);
  tick(lt::kReadPause);
  EXPECT_EQ(sent.size(), 1u) << "900 ms pause after the read request";
  EXPECT_FALSE(Probe::ready(dlg));
  tick();  // step 0: no choice yet, so no light request
  EXPECT_TRUE(Probe::ready(dlg));
  EXPECT_EQ(sent.size(), 1u);
  tick(2);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.reports[1], p::encodeLevelsQuery(p::kAxisY));
  EXPECT_EQ(sent.reports[2], p::encodeLevelsQuery(p::kAxisX));

  // Once counts are known a chosen light is asked for at step 0.
  edit("LightDir")->setText("x");
  // The lowercase "x" is accepted, as the X light query expected further down shows.
  edit("LightNum")->setText("7");
  tick();
  EXPECT_EQ(sent.size(), 3u) << "no counts yet: the choice is invalid";
  tick(2);
  deliver(dlg, p::encodeLightCounts({96, 54}));
  tick();
  // The six reports are the read, Y and X, then Y and X again, and then at step 0 the light query,
  // which goes out only after the counts arrived.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent.reports[5], p::encodeLightQuery(p::kAxisX, 7));

  dlg.hide();
  EXPECT_EQ(sent.reports.back(), p::encodeAdcRead()) << "read again when hidden";
  EXPECT_FALSE(Probe::ready(dlg));
}

TEST_F(LightFixture, RealTimerWaitsOutTheReadPauseBeforePolling) {
  // Reconnects the timeout that SetUp cut, so here the dialog's own timer drives the poll.
  QObject::connect(pollTimer(), &QTimer::timeout, &dlg, &LightSet_dlg::ontimer);
  const auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 3; }, 10000));
  const auto firstPoll = std::chrono::steady_clock::now();
  EXPECT_EQ(sent.reports[1], p::encodeLevelsQuery(p::kAxisY));
  EXPECT_EQ(sent.reports[2], p::encodeLevelsQuery(p::kAxisX));
  // Five skipped ticks, step 0 and the Y request: seven 180 ms ticks (timers may run 5% early).
  EXPECT_GE(firstPoll - shown, std::chrono::milliseconds(7 * 171));
}

TEST_F(LightFixture, AdcReplyFillsTheFieldsAndCounts) {
  // Six ADC values, then 120 X and 80 Y lights.
  p::AdcReply r{{3700, 3900, 2900, 3100, 900, 500}, 120, 80};
  deliver(dlg, p::encodeAdcReply(r));
  EXPECT_EQ(edit("MinADC")->text(), QString("3700"));
  EXPECT_EQ(edit("MaxADC")->text(), QString("3900"));
  EXPECT_EQ(edit("MinEdgeADC")->text(), QString("2900"));
  EXPECT_EQ(edit("MaxEdgeADC")->text(), QString("3100"));
  EXPECT_EQ(edit("ADCThreshold")->text(), QString("900"));
  EXPECT_EQ(edit("EdgeADCThreshold")->text(), QString("500"));
  EXPECT_EQ(Probe::xTotal(dlg), 120);
  EXPECT_EQ(Probe::yTotal(dlg), 80);
  // A request that looks like the reply is not one.
  p::Report req = p::encodeAdcReply(r);
  // Byte 2 set to the read command turns the report into a request, which the dialog must not take
  // for a reply.
  req[2] = p::settings::kAdcRead;
  edit("MinADC")->clear();
  deliver(dlg, req);
  EXPECT_TRUE(edit("MinADC")->text().isEmpty());
}

TEST_F(LightFixture, LightReplyFillsTheLightAndEnablesItsButtons) {
  edit("LightDir")->setText("Y");
  edit("LightNum")->setText("12");
  // The last argument marks the light disabled, so the toggle offers "Enable". The offset lands in
  // LightAGCSet and the AGC in LightAGC.
  deliver(dlg, p::encodeLightState(lightState(0, 40, -3, 25, true)));
  EXPECT_EQ(edit("LightDir")->text(), QString("Y")) << "axis 0 leaves the choice";
  EXPECT_EQ(edit("LightNum")->text(), QString("12"));
  EXPECT_EQ(edit("LightAGCSet")->text(), QString("-3"));
  EXPECT_EQ(edit("LightAGC")->text(), QString("25"));
  EXPECT_EQ(edit("LightADC")->text(), QString("1600"));
  EXPECT_EQ(edit("LightORG")->text(), QString("3295"));
  EXPECT_EQ(button("LightChooseBtn_2")->text(), QString("Enable"));
  EXPECT_TRUE(button("LightChooseBtn_2")->isEnabled());
  EXPECT_TRUE(button("LightAddBtn")->isEnabled());
  EXPECT_TRUE(button("LightDecBtn")->isEnabled());

  // An X reply overwrites the choice with the reply's axis and light, and an enabled light turns
  // the toggle back to "Disable".
  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 300, 127, 255)));
  EXPECT_EQ(edit("LightDir")->text(), QString("X"));
  EXPECT_EQ(edit("LightNum")->text(), QString("300"));
  EXPECT_EQ(edit("LightAGCSet")->text(), QString("127"));
  EXPECT_EQ(button("LightChooseBtn_2")->text(), QString("Disable"));
}

TEST_F(LightFixture, PlusAndMinusStayWithinTheirLimits) {
  showWithCounts();
  struct Case {
    int offset, agc;
    bool plus;  // else minus
    bool acts;
  };
  // Each case puts one light in a reply and then clicks once. The first four hit the limits
  // checked in SignalIntensityLimits and send nothing; the last two step the offset by one.
  const Case cases[] = {{50, 20, true, false},  {49, 20, true, true},  {-50, 100, false, false},
                        {-3, 3, false, false}, {-2, 3, false, true},  {0, 20, false, true}};
  for (const Case& c : cases) {
    deliver(dlg, p::encodeLightState(lightState(p::kAxisY, 9, c.offset, std::uint8_t(c.agc))));
    sent.clear();
    QTest::mouseClick(button(c.plus ? "LightAddBtn" : "LightDecBtn"), Qt::LeftButton);
    const int want = c.offset + (c.plus ? 1 : -1);
    if (c.acts) {
      ASSERT_EQ(sent.size(), 1u) << c.offset;
      // The report carries the new offset, one step from the reply's, and the field shows it
      // before any reply confirms it.
      EXPECT_EQ(sent.reports[0], p::encodeLightOffset(p::kAxisY, 9, want));
      EXPECT_EQ(edit("LightAGCSet")->text(), QString::number(want));
      EXPECT_FALSE(button("LightAddBtn")->isEnabled()) << "until the next light reply";
      EXPECT_FALSE(button("LightDecBtn")->isEnabled());
    } else {
      EXPECT_TRUE(sent.reports.empty()) << c.offset << (c.plus ? " +" : " -");
      EXPECT_EQ(edit("LightAGCSet")->text(), QString::number(c.offset));
    }
  }
}

TEST_F(LightFixture, DisableAndEnableNeedAValidChoice) {
  showWithCounts();
  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 5, 0, 20)));
  sent.clear();
  // The flag in the report follows the light's last reported state: true when it was enabled,
  // false when disabled.
  QTest::mouseClick(button("LightChooseBtn_2"), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.reports[0], p::encodeLightEnable(p::kAxisX, 5, true));
  EXPECT_FALSE(button("LightChooseBtn_2")->isEnabled());

  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 5, 0, 20, true)));
  QTest::mouseClick(button("LightChooseBtn_2"), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.reports[1], p::encodeLightEnable(p::kAxisX, 5, false));

  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 5, 0, 20)));
  // With 96 X lights the valid numbers are 0 to 95, so 96 sends nothing.
  edit("LightNum")->setText("96");  // past the count
  QTest::mouseClick(button("LightChooseBtn_2"), Qt::LeftButton);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_FALSE(button("LightChooseBtn_2")->isEnabled()) << "stays disabled until a light reply";
}

TEST_F(LightFixture, DefaultFillsSetSendsAndPauses) {
  showWithCounts();
  // Default only fills the fields. Nothing goes out until Set, which reads the fields back,
  // including any edits made after Default.
  QTest::mouseClick(button("ADCDefBtn"), Qt::LeftButton);
  EXPECT_TRUE(sent.reports.empty());
  EXPECT_EQ(edit("MinADC")->text(), QString("3800"));
  EXPECT_EQ(edit("EdgeADCThreshold")->text(), QString("600"));
  edit("MaxEdgeADC")->setText("abc");  // counts as 0
  QTest::mouseClick(button("ADCSetBtn"), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1u);
  // The six fields go out in the order of the reply's fields, with the unparsable one sent as 0.
  EXPECT_EQ(sent.reports[0], p::encodeAdcWrite({3800, 4000, 3000, 0, 1000, 600}));
  // The write arms the longer pause: kWritePause ticks, ten in the rules test.
  EXPECT_EQ(Probe::timerStop(dlg), lt::kWritePause);
  tick(lt::kWritePause);
  EXPECT_EQ(sent.size(), 1u) << "1.8 s pause after the write";
}

TEST_F(LightFixture, MouseReleaseChoosesOnlyNearTheEdges) {
  showWithCounts();
  const int H = dlg.height();
  // Full screen on the single 1920 x 1080 screen, so clicks map onto the same numbers as the rules
  // test with kDesk.
  ASSERT_EQ(H, 1080);
  QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(100, H - 50));
  EXPECT_EQ(edit("LightDir")->text(), QString("X"));
  EXPECT_EQ(edit("LightNum")->text(), QString::number(100 * 96 / 1921));
  // The right button chooses as well. This click is 50 from the left and 100 up, so Y light
  // 100*54/1081 = 4.
  QTest::mouseClick(&dlg, Qt::RightButton, {}, QPoint(50, H - 100));
  EXPECT_EQ(edit("LightDir")->text(), QString("Y"));
  EXPECT_EQ(edit("LightNum")->text(), QString::number(100 * 54 / 1081));
  // Outside both 249-pixel bands, so the Y choice from the click before is left as it was.
  QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(1200, 700));  // the middle
  EXPECT_EQ(edit("LightDir")->text(), QString("Y"));
  EXPECT_TRUE(sent.reports.empty()) << "a click sends nothing by itself";
}

TEST_F(LightFixture, LevelReportsStoreAndRepaintAsTheFrameSendsThem) {
  showWithCounts();
  deliver(dlg, p::encodeLevelBlock(block(p::kAxisX, 93, 50, 10)));
  // Level 50 and AGC 10 both land at 1080 - 50 = 1030, because AGC is drawn at five times its
  // value.
  EXPECT_EQ(Probe::xLevel(dlg, 95), QPoint(1900, 1030));
  EXPECT_EQ(Probe::xAgc(dlg, 93), QPoint(1920 * 93 / 96, 1030));
  deliver(dlg, p::encodeLevelBlock(block(p::kAxisY, 40, 60, 10)));
  // Y light 66 is past the 54 count, yet it is stored at y = 1080 - 1320 = -240, above the window.
  EXPECT_EQ(Probe::yLevel(dlg, 66), QPoint(60, 1080 - 1080 * 66 / 54)) << "stored past the count";
}

TEST_F(LightFixture, CountsPastTheCapacityAndLevelsWithoutCountsDoNoHarm) {
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  tick(lt::kReadPause + 1);  // Ready
  // No count has arrived yet, so the block is dropped and the point stays a null QPoint.
  deliver(dlg, p::encodeLevelBlock(block(p::kAxisX, 0)));  // before any count
  EXPECT_EQ(Probe::xLevel(dlg, 0), QPoint());
  dlg.grab();
  // 900 and 700 exceed the 500 X and 350 Y capacities. The blocks below run up to those counts and
  // the choice points at light 800, yet the dialog must still paint.
  deliver(dlg, p::encodeLightCounts({900, 700}));
  for (std::uint16_t first = 0; first < 900; first += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisX, first)));
  for (std::uint16_t first = 0; first < 700; first += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisY, first)));
  edit("LightDir")->setText("X");
  edit("LightNum")->setText("800");
  const QImage img = dlg.grab().toImage();
  EXPECT_EQ(img.pixelColor(1900, 100), QColor(Qt::white));
}

TEST_F(LightFixture, GraphShowsCurvesAndTheChosenLightsBar) {
  ASSERT_TRUE(tessaron::test::showSettled(dlg));
  // Before the first step 0 the dialog hasn't painted its graph, so the corner shows the window's
  // own background.
  const QColor background = dlg.grab().toImage().pixelColor(10, 10);
  EXPECT_NE(background, QColor(Qt::white)) << "nothing is drawn before the first step 0";
  tick(lt::kReadPause + 1);
  EXPECT_EQ(dlg.grab().toImage().pixelColor(10, 10), QColor(Qt::white)) << "white while a count is 0";

  deliver(dlg, p::encodeLightCounts({96, 54}));
  for (std::uint16_t f = 0; f < 96; f += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisX, f, 200, 20)));
  for (std::uint16_t f = 0; f < 54; f += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisY, f, 200, 20)));
  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 10, 0, 20)));
  QImage img = dlg.grab().toImage();
  const QColor green(Qt::darkGreen), red(Qt::darkRed);
  // Level 200 of X light 40 is drawn 200 up from the bottom, in green.
  EXPECT_EQ(img.pixelColor(1920 * 40 / 96 + 3, 1080 - 200), green) << "X level curve";
  EXPECT_EQ(img.pixelColor(1920 * 10 / 96 + 5, 1060), green) << "bar of the chosen X light";
  EXPECT_EQ(img.pixelColor(1920 * 40 / 96 + 5, 1060), QColor(Qt::white)) << "no bar elsewhere";
  // Y curves are red; level 200 puts the curve at x 200 in light 30's row.
  EXPECT_EQ(img.pixelColor(200, 1080 - 1080 * 30 / 54 - 3), red) << "Y level curve";

  // The caption sits right of the bar in the first two thirds (rows above
  // the AGC line at 980, where only the caption's text has ink).
  auto inkIn = [&](const QImage& im, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += im.pixelColor(x, y) != QColor(Qt::white);
    return n;
  };
  const QPoint right = lt::xCaptionOrigin(10, 96, QSize(1920, 1080));
  // Light 10 ends at 1920*11/96 = 220, and the caption starts 10 right of that.
  ASSERT_EQ(right, QPoint(230, 980));
  EXPECT_GT(inkIn(img, QRect(230, 968, 150, 10)), 20);
  // ... and left of it in the last third.
  deliver(dlg, p::encodeLightState(lightState(p::kAxisX, 80, 0, 20)));
  img = dlg.grab().toImage();
  EXPECT_EQ(inkIn(img, QRect(230, 968, 150, 10)), 0);
  EXPECT_GT(inkIn(img, QRect(1460, 968, 140, 10)), 20);
  EXPECT_EQ(inkIn(img, QRect(1630, 968, 150, 10)), 0);

  // Choosing a Y light moves the bar to the left edge.
  deliver(dlg, p::encodeLightState(lightState(p::kAxisY, 30, 0, 20)));
  img = dlg.grab().toImage();
  EXPECT_EQ(img.pixelColor(1920 * 10 / 96 + 5, 1060), QColor(Qt::white));
  // The bar is drawn 150 in from the left, half a row (1080 / 54 / 2 = 10) above light 30's y.
  EXPECT_EQ(img.pixelColor(150, 1080 - 1080 * 30 / 54 - 1080 / 54 / 2), red) << "bar of the chosen Y light";
}

// ---- readable to service staff: index, ADC scale, lines, legend, saving ----

TEST(LightRules, IndexNumbersStandApartInRoundSteps) {
  const struct {
    int total, length, gap, step;
  } cases[] = {{96, 1920, 60, 5}, {54, 1080, 40, 2}, {500, 1920, 60, 20}, {350, 1080, 40, 20}, {10, 1920, 60, 1}};
  // The cases fit stepping every n lights so labels stand at least the gap apart, rounded up to a
  // round step. 96 lights over 1920 px stand 20 px apart, so a 60 px gap needs every third light,
  // which becomes 5. 500 lights over 1920 px need about 16, which becomes 20.
  for (const auto& c : cases) EXPECT_EQ(lt::indexStep(c.total, c.length, c.gap), c.step) << c.total << " over " << c.length;
}

TEST(LightRules, SavedLevelsAreTheOnesTheGraphShows) {
  const QSize desk(1920, 1080);
  // Exactly the capacities, on the stack, so stores that end past a count must stay inside them.
  QPoint xl[lt::kMaxXLights], xa[lt::kMaxXLights], yl[lt::kMaxYLights], ya[lt::kMaxYLights];
  p::LevelBlock b{};
  b.axis = p::kAxisX;
  b.first = 0;
  for (int k = 0; k < p::kLevelEntries; ++k) b.entries[std::size_t(k)] = {std::uint8_t(100 + k), std::uint8_t(k)};
  // Two X lights and one Y light. Each block stores its 27 entries as the stores above do, yet the
  // CSV lists only the lights under each count.
  lt::storeLevelBlock(b, 2, 1, desk, {xl, xa, yl, ya});
  b.axis = p::kAxisY;
  lt::storeLevelBlock(b, 2, 1, desk, {xl, xa, yl, ya});
  lt::GraphView v;
  v.desk = desk;
  v.xTotal = 2;
  v.yTotal = 1;
  v.xLevel = xl;
  v.xAgc = xa;
  v.yLevel = yl;
  v.yAgc = ya;
  // The adc column is the level times 16: 100 gives 1600 and 101 gives 1616. The agc column is the
  // entry's AGC as sent.
  EXPECT_EQ(lt::levelsCsv(lt::currentLevels(v)),
            "axis,light,level,adc,agc\n"
            "X,0,100,1600,0\n"
            "X,1,101,1616,1\n"
            "Y,0,100,1600,0\n");
}

// The panel's own ADC values become lines at their level (ADC / 16) for
// each axis, with the index, the scale and a legend, under the curves.
TEST_F(LightFixture, GraphShowsTheAdcLinesTheScaleAndALegendAndSavesWhatItShows) {
  EXPECT_EQ(dlg.windowTitle(), QString("Light diagnostics"));
  showWithCounts();
  deliver(dlg, p::encodeAdcReply({{3800, 4000, 3000, 3200, 1000, 600}, 96, 54}));
  for (std::uint16_t f = 0; f < 96; f += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisX, f, 150, 20)));
  for (std::uint16_t f = 0; f < 54; f += 27) deliver(dlg, p::encodeLevelBlock(block(p::kAxisY, f, 150, 20)));
  // One full step cycle after showWithCounts: step 0 sets Ready, then Y and X are asked for.
  tick(3);
  const QImage img = dlg.grab().toImage();
  const QColor white(Qt::white);
  auto inkIn = [&](QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) != white;
    return n;
  };
  // The threshold line of 1000 lies at level 62 above the bottom edge (X)
  // and 62 right of the left edge (Y); looked for along a stretch, since the
  // lines are dashed, away from the panel and the curves.
  EXPECT_GT(inkIn(QRect(1500, 1080 - 1000 / 16, 20, 1)), 5) << "ADC threshold, X";
  // Threshold 1000 over 16 is 62, drawn 62 up from the bottom for X and 62 in from the left for Y.
  EXPECT_GT(inkIn(QRect(1000 / 16, 700, 1, 20)), 5) << "ADC threshold, Y";
  EXPECT_GT(inkIn(QRect(1500, 1080 - 3800 / 16, 20, 1)), 5) << "ADC range";
  // 1100 / 16 = 68 lies between the threshold (62) and the range line (3800 / 16 = 237), where
  // nothing is drawn.
  EXPECT_EQ(inkIn(QRect(1500, 1080 - 1100 / 16, 20, 1)), 0) << "nothing between the lines";
  // Index numbers along the top (X) and the ADC scale on the right.
  EXPECT_GT(inkIn(QRect(1920 * 50 / 96, 0, 30, 20)), 5) << "light 50 on the top edge";
  EXPECT_GT(inkIn(QRect(1800, 1080 - 2048 / 16 - 8, 110, 16)), 5) << "ADC 2048 on the right";
  EXPECT_GT(inkIn(QRect(1920 * 5 / 8, 20, 300, 60)), 50) << "legend";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(dlg.savePicture(dir.filePath("lights.png")));
  const QImage saved(dir.filePath("lights.png"));
  EXPECT_EQ(saved.size(), QSize(1920, 1080));
  ASSERT_TRUE(dlg.saveLevels(dir.filePath("lights.csv")));
  QFile csv(dir.filePath("lights.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
  // One header line, then one line per light under the counts: 96 X and 54 Y.
  ASSERT_EQ(lines.size(), 1 + 96 + 54);
  EXPECT_EQ(lines[0], "axis,light,level,adc,agc");
  // Level 150 gives 150 * 16 = 2400 in the adc column.
  EXPECT_EQ(lines[1], "X,0,150,2400,20");
  EXPECT_EQ(lines[97], "Y,0,150,2400,20");
}

int main(int argc, char** argv) { return tessaron::test::runQtTests(argc, argv); }
