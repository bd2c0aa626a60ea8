// What each window looks like from outside: title, size, window type and
// the fonts set after the form is built.
#include <QAbstractButton>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <functional>
#include <memory>

#include "advset_dlg.h"
#include "dialog_test_support.h"
#include "rotation_dlg.h"
#include "setting_dlg.h"
#include "useradv_dlg.h"
#include "version_dlg.h"

namespace {

using namespace dlgtest;

class Forms : public SettingsHome {};

TEST_F(Forms, TitlesSizesAndWindowTypes) {
  struct Case {
    const char* name;
    std::function<QDialog*()> make;
    const char* title;
    QSize size;
    bool fixed;  // minimum and maximum both set
    Qt::WindowType type;
  };
  const Case cases[] = {
      {"presets", [] { return new Setting_dlg; }, "Quintor", {332, 307}, false, Qt::Drawer},
      {"advanced user settings", [] { return new useradv_dlg; }, "Advanced Setting", {332, 447}, false, Qt::Drawer},
      {"rotation", [] { return new Rotation_dlg; }, "Tessaron", {332, 166}, true, Qt::Drawer},
      // Wide enough for a title bar to show the whole title beside its buttons.
      {"tools", [] { return new advset_dlg; }, "Quintor", {161, 148}, true, Qt::Dialog},
      {"version", [] { return new Version_Dlg; }, "Tessaron", {190, 180}, true, Qt::Dialog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dlg(c.make());
    EXPECT_EQ(dlg->windowTitle(), c.title);
    EXPECT_EQ(dlg->size(), c.size);
    if (c.fixed) {
      EXPECT_EQ(dlg->minimumSize(), c.size);
    }
    EXPECT_EQ(dlg->windowType(), c.type);
  }
  EXPECT_EQ(Setting_dlg().maximumSize(), QSize(332, 307));
}

TEST_F(Forms, FontsSetAfterBuilding) {
  Setting_dlg presets;
  for (const char* name : {"groupBox_3", "label_6", "EnvironmentLab", "Indoorbtn", "Multipointbtn", "AdvBtn"}) {
    SCOPED_TRACE(name);
    const QFont f = presets.findChild<QWidget*>(name)->font();
    EXPECT_EQ(f.family(), "Tahoma");
    EXPECT_EQ(f.pointSize(), 9);
  }
  EXPECT_EQ(presets.findChild<QWidget*>("okbtn")->font().pointSize(), 8);

  Version_Dlg version;
  EXPECT_EQ(version.font().family(), "Tahoma");
  EXPECT_EQ(version.font().pointSize(), 9);
  const QFont title = version.findChild<QLabel*>("label")->font();
  // The named face where it is installed, else the desktop's own.
  EXPECT_EQ(title.family(), QFontDatabase::families().contains("Comic Sans MS")
                                ? QStringLiteral("Comic Sans MS")
                                : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  EXPECT_EQ(title.pointSize(), 14);
  EXPECT_TRUE(title.bold());

  Rotation_dlg rotation;
  EXPECT_EQ(rotation.findChild<QLabel*>("Rotationlab")->styleSheet(), "color: rgb(0, 0, 255);");
}

}  // namespace
