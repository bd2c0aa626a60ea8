// The tools dialog: its three buttons.
#include <QAbstractButton>

#include "advset_dlg.h"
#include "dialog_test_support.h"

namespace {

using namespace dlgtest;

TEST(AdvsetDlg, TestStaysDisabledExitHides) {
  advset_dlg dlg;
  Sent sent(&dlg);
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

}  // namespace
