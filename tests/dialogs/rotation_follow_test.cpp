// Rotation that follows the display: the follower against screens whose
// rotation the test turns, the thin adapter on Qt's own screen, and the
// rotation dialog's check box with the settings file.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <functional>

#include "dialog_test_support.h"
#include "display_rotation.h"
#include "rotation_dlg.h"

namespace {

using namespace dlgtest;

// The bare query for the frame's rotation; every set command below is followed by it.
const Report kAskRotation = bytesFrom1({0xA7, 0x02, 0x00});

// What the frame is told for one rotation code: set, then ask.
std::vector<Report> told(std::initializer_list<int> codes) {
  // One set command per code, its last byte the code, each followed by the query: told({2, 0})
  // gives four reports, set 2, ask, set 0, ask.
  std::vector<Report> out;
  for (int code : codes) {
    out.push_back(bytesFrom1({0xA7, 0x00, 0x02, 0x00, code}));
    out.push_back(kAskRotation);
  }
  return out;
}

// An empty sent list means the step must send nothing at all.
struct Step {
  const char* what;
  std::function<void(DisplayRotationFollower&)> act;
  std::vector<Report> sent;  // what this step sends, in order
};

// Steps run in order on one follower, so each step's expectation rests on what the earlier steps
// left behind.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const QString kHdmi = QStringLiteral("HDMI-A-1");
const QString kDp = QStringLiteral("DP-1");

// Rotations map to codes by quarter turns: 0 to 0, 90 to 1, 180 to 2, 270 and -90 both to 3.
// Across the scenarios something goes out only once the followed screen's rotation is known and
// changes, when following is turned on, or when a frame links; a repeated rotation or a turn on an
// unfollowed screen sends nothing.
const Scenario kScenarios[] = {
    {"off follows nothing",
     {{"window on HDMI", [](auto& f) { f.windowScreen(kHdmi); }, {}},
      {"HDMI at 0", [](auto& f) { f.screenRotation(kHdmi, 0); }, {}},
      {"HDMI turned to 90", [](auto& f) { f.screenRotation(kHdmi, 90); }, {}}}},
    {"the window's screen",
     {{"on", [](auto& f) { f.setChoice({1, QString()}); }, {}},
      {"window on HDMI, rotation not known yet", [](auto& f) { f.windowScreen(kHdmi); }, {}},
      {"HDMI at 0", [](auto& f) { f.screenRotation(kHdmi, 0); }, told({0})},
      {"HDMI turned to 90", [](auto& f) { f.screenRotation(kHdmi, 90); }, told({1})},
      {"HDMI told 90 again", [](auto& f) { f.screenRotation(kHdmi, 90); }, {}},
      {"another screen turned", [](auto& f) { f.screenRotation(kDp, 180); }, {}},
      {"window moves to DP", [](auto& f) { f.windowScreen(kDp); }, told({2})},
      {"HDMI turned, window not there", [](auto& f) { f.screenRotation(kHdmi, 270); }, {}},
      {"DP turned a quarter back", [](auto& f) { f.screenRotation(kDp, -90); }, told({3})}}},
    {"a screen chosen by name",
     {{"window on HDMI at 90",
       [](auto& f) {
         // Rotation known while following is still off, so this step sends nothing.
         f.windowScreen(kHdmi);
         f.screenRotation(kHdmi, 90);
       },
       {}},
      {"follow DP, not known yet", [](auto& f) { f.setChoice({1, kDp}); }, {}},
      {"HDMI turned", [](auto& f) { f.screenRotation(kHdmi, 180); }, {}},
      {"DP at 180", [](auto& f) { f.screenRotation(kDp, 180); }, told({2})},
      {"window moves to DP", [](auto& f) { f.windowScreen(kDp); }, {}},
      {"DP turned to 0", [](auto& f) { f.screenRotation(kDp, 0); }, told({0})}}},
    {"turning on, a new link, turning off",
     {{"window on HDMI at 180",
       [](auto& f) {
         f.windowScreen(kHdmi);
         f.screenRotation(kHdmi, 180);
       },
       {}},
      {"on: sent at once", [](auto& f) { f.setChoice({1, QString()}); }, told({2})},
      {"a frame linked: sent again", [](auto& f) { f.linked(); }, told({2})},
      {"off", [](auto& f) { f.setChoice({0, QString()}); }, {}},
      {"HDMI turned while off", [](auto& f) { f.screenRotation(kHdmi, 90); }, {}},
      {"a frame linked while off", [](auto& f) { f.linked(); }, {}}}},
    {"the followed screen unplugged",
     {{"on, window on HDMI at 90",
       [](auto& f) {
         // Choice first, then the screen, then its rotation: only the last makes the rotation
         // known, so the whole step yields a single set and ask.
         f.setChoice({1, QString()});
         f.windowScreen(kHdmi);
         f.screenRotation(kHdmi, 90);
       },
       told({1})},
      {"HDMI gone, a frame linked", [](auto& f) {
         // With the followed screen gone its rotation is no longer known, so even a new link sends
         // nothing until the screen reports again.
         f.screenGone(kHdmi);
         f.linked();
       }, {}},
      {"HDMI back at 270", [](auto& f) { f.screenRotation(kHdmi, 270); }, told({3})}}},
};

class FollowScenario : public ::testing::TestWithParam<Scenario> {};

// Each step starts from an empty record, so its expectation covers only the reports that step
// itself produced.
TEST_P(FollowScenario, SendsTheFollowedScreensRotationOnceEachChange) {
  DisplayRotationFollower follower;
  CommandRecorder sent{&follower};
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.what);
    sent.reports.clear();
    step.act(follower);
    EXPECT_EQ(sent.reports, step.sent);
  }
}

// Lets gtest print a failing parameter as its scenario name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

INSTANTIATE_TEST_SUITE_P(Display, FollowScenario, ::testing::ValuesIn(kScenarios), [](const auto& param) {
  std::string name;
  // gtest names take only letters, digits and underscores, so every other character becomes an
  // underscore: "the window's screen" becomes "the_window_s_screen".
  for (const char ch : std::string(param.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// The adapter tells the follower Qt's own screen (offscreen: unturned) and
// the one the window is on.
TEST(ScreenRotationWatch, TellsTheScreensAndTheWindowsScreen) {
  QWidget window;
  DisplayRotationFollower follower;
  CommandRecorder sent{&follower};
  // Building the watch alone already tells the follower which screen the window is on, as the next
  // check shows.
  new ScreenRotationWatch(&window, &follower);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(follower.followedScreen(), window.screen()->name());
  // The offscreen screen is unturned, so turning following on sends code 0 at once.
  follower.setChoice({1, QString()});
  EXPECT_EQ(sent.reports, told({0}));
  window.show();
  EXPECT_EQ(follower.followedScreen(), window.screen()->name());
}

// What the bundle gets from a running window: every screen with its scale.
TEST(ScreensReport, NamesEachScreenWithItsScaleAndRotation) {
  const QString text = screensReport();
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  // Every screen gets one line ending in a newline, so the newline count equals the number of
  // screens.
  EXPECT_EQ(text.count(QLatin1Char('\n')), QGuiApplication::screens().size());
  // The primary screen's line may come first or after any other screen's line.
  EXPECT_TRUE(text.startsWith(primary->name() + QStringLiteral(" (primary): ")) ||
              text.contains(QLatin1Char('\n') + primary->name() + QStringLiteral(" (primary): ")))
      << text.toStdString();
  // The scale is formatted by QString::arg's default for a double, so a ratio of 1.0 appears as
  // "1".
  EXPECT_TRUE(text.contains(QStringLiteral(", scale %1, ").arg(primary->devicePixelRatio()))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("rotated 0\n"))) << text.toStdString();
}

class RotationFollowBox : public SettingsHome {
 protected:
  QCheckBox* box() { return dlg.findChild<QCheckBox*>("followchk"); }
  void collect() {
    // Records every choice the dialog emits, in order, for comparison after the clicks.
    QObject::connect(&dlg, &Rotation_dlg::FollowChanged, &dlg, [this](const FOLLOW_DATA& c) { changes.push_back(c); });
  }

  Rotation_dlg dlg;
  std::vector<FOLLOW_DATA> changes;
};

TEST_F(RotationFollowBox, SitsBesideOkInsideTheFixedDialog) {
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(box()->text(), "Follow the screen's rotation");
  // The dialog's fixed size, so the box must fit wholly inside it and overlap neither OK nor the
  // group box.
  const QRect inside(0, 0, 332, 166);
  EXPECT_TRUE(inside.contains(box()->geometry())) << box()->geometry().x();
  for (const char* other : {"okbtn", "groupBox_4"}) {
    const QWidget* w = dlg.findChild<QWidget*>(other);
    EXPECT_FALSE(box()->geometry().intersects(w->geometry())) << other;
  }
}

TEST_F(RotationFollowBox, ShowsTheFileAndStoresEachClick) {
  collect();
  dlg.show();
  EXPECT_FALSE(box()->isChecked());  // a file without the choice: off
  box()->click();
  // Each click writes the file at once; following the window's screen is stored with an empty
  // name.
  EXPECT_EQ(fileData().FollowData, (FOLLOW_DATA{1, QString()}));
  box()->click();
  EXPECT_EQ(fileData().FollowData, (FOLLOW_DATA{0, QString()}));
  EXPECT_EQ(changes, (std::vector<FOLLOW_DATA>{{1, QString()}, {0, QString()}}));
  dlg.hide();

  // A screen chosen on the command line shows as on and stays chosen.
  XML_DATA d = xmlDataDefaults();
  // A named screen in the file shows the box checked. Unchecking emits the choice with the name
  // kept, yet the file then stores off with an empty name.
  d.FollowData = {1, QStringLiteral("DP-1")};
  putSettings(d);
  dlg.show();
  EXPECT_TRUE(box()->isChecked());
  changes.clear();
  box()->click();
  EXPECT_EQ(changes, (std::vector<FOLLOW_DATA>{{0, QStringLiteral("DP-1")}}));
  EXPECT_EQ(fileData().FollowData, (FOLLOW_DATA{0, QString()}));
}

TEST_F(RotationFollowBox, ChoiceHoldsForTheSessionWhenItCannotBeStored) {
  collect();
  dlg.show();
  // Blocked only after showing, so the dialog has already read the file; the click's store then
  // fails.
  blockSettingsFile();
  NextBox next;
  box()->click();
  EXPECT_EQ(next.seen, 1);
  EXPECT_TRUE(next.text.contains(QStringLiteral("ForTessaron")));
  // The failed store is told once in a box naming the file, and the change is still emitted for
  // this session.
  EXPECT_EQ(changes, (std::vector<FOLLOW_DATA>{{1, QString()}}));
  unblockSettingsFile();
}

}  // namespace
