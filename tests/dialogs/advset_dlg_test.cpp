// The tools dialog: its three buttons.
#include <QAbstractButton>
#include <QApplication>

#include <QWidget>

#include "advset_dlg.h"
#include "dialog_test_support.h"
#include "lightset_dlg.h"

namespace {

using namespace dlgtest;

TEST(AdvsetDlg, TestStaysDisabledExitHides) {
  advset_dlg dlg;
  CommandRecorder sent(&dlg);
  auto* test = dlg.findChild<QAbstractButton*>("testbtn");
  auto* exit = dlg.findChild<QAbstractButton*>("canbtn");
  EXPECT_EQ(test->text(), "Test");
  EXPECT_EQ(exit->text(), "Exit");
  EXPECT_EQ(dlg.findChild<QAbstractButton*>("testbtn_2")->text(), "Light Setting");

  dlg.show();
  EXPECT_FALSE(test->isEnabled());
  test->click();
  EXPECT_TRUE(dlg.isVisible());
  exit->click();
  EXPECT_FALSE(dlg.isVisible());
  dlg.show();
  EXPECT_FALSE(test->isEnabled());

  UCHAR buf[64] = {0xFC, 0xA2, 0x85};
  dlg.DoRecv03(buf);
  EXPECT_TRUE(sent.reports.empty());
}

// The light diagnostics screen is the owner's; every press shows it again,
// full-screen, and it asks the frame for its ADC settings each time.
TEST(AdvsetDlg, LightSettingShowsTheOwnersScreenEveryTime) {
  QWidget owner;
  auto* tools = new advset_dlg(&owner);
  auto* screen = new LightSet_dlg(&owner);
  CommandRecorder fromScreen(screen);
  auto* light = tools->findChild<QAbstractButton*>("testbtn_2");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = fromScreen.reports.size();
    light->click();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->windowState() & Qt::WindowFullScreen);
    ASSERT_EQ(fromScreen.reports.size(), before + 1);
    EXPECT_EQ(fromScreen.reports.back(), bytesFrom1({0xA2, 0x05}));
    screen->hide();
  }
}

// No owner to ask: no light diagnostics screen comes up from anywhere, and
// the tools dialog stays.
TEST(AdvsetDlg, LightSettingWithoutOwnerDoesNothing) {
  advset_dlg tools;
  tools.show();
  tools.findChild<QAbstractButton*>("testbtn_2")->click();
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<LightSet_dlg*>(w) && w->isVisible());
  EXPECT_TRUE(tools.isVisible());
}

}  // namespace
