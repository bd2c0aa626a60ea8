// Usage and environment presets: labels <-> easy-setting section, Apply/OK/
// Cancel, the disabled environments and the way to the advanced settings.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "dialog_test_support.h"
#include "setting_dlg.h"
#include "useradv_dlg.h"

namespace {

using namespace dlgtest;

// The dialog and its recorder are built per test by make, so each test can first put the file it
// needs in the home.
class SettingDlg : public SettingsHome {
 protected:
  // The dialog reads the file when it is built: build it in the test home.
  void make(QWidget* parent = nullptr) {
    dlg = std::make_unique<Setting_dlg>(parent);
    sent = std::make_unique<CommandRecorder>(dlg.get());
  }
  QString label(const char* name) { return dlg->findChild<QLabel*>(name)->text(); }
  QAbstractButton* button(const char* name) { return dlg->findChild<QAbstractButton*>(name); }

  // Defaults with the two labels and a fixed touch record; tests compare whole files against it,
  // so a store may change only the two labels.
  XML_DATA stored(const QString& env, const QString& use) const {
    XML_DATA d = xmlDataDefaults();
    d.EasySettingData = {env, use};
    d.SettingData = {0, 1, 2000, 2, 700, 50, 0, 3};
    return d;
  }

  std::unique_ptr<Setting_dlg> dlg;
  std::unique_ptr<CommandRecorder> sent;
};

TEST_F(SettingDlg, FirstBuildCreatesTheFileAndShowsItsDefaults) {
  make();
  EXPECT_TRUE(QFileInfo(path()).isFile());
  EXPECT_EQ(fileData(), xmlDataDefaults());
  EXPECT_EQ(label("EnvironmentLab"), "Indoor");
  EXPECT_EQ(label("UseLab"), "Write");
}

TEST_F(SettingDlg, ChoiceThenCancelLeavesTheFileAndIsForgotten) {
  putSettings(stored(QStringLiteral("Indoor"), QStringLiteral("Operate")));
  const QByteArray before = fileBytes();
  make();
  dlg->show();
  button("Percussionbtn")->click();
  EXPECT_EQ(label("UseLab"), "Percussion");
  // Cancel hides without writing, and the label falls back to the file's "Operate": the unapplied
  // choice is dropped.
  button("canbtn")->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(label("UseLab"), "Operate");
}

TEST_F(SettingDlg, ChoiceThenOkStoresBothLabelsOnly) {
  putSettings(stored(QStringLiteral("Indoor"), QStringLiteral("Operate")));
  make();
  dlg->show();
  button("Multipointbtn")->click();
  button("okbtn")->click();
  EXPECT_FALSE(dlg->isVisible());
  // The expected file differs from the one put only in its usage label.
  EXPECT_EQ(fileData(), stored(QStringLiteral("Indoor"), QStringLiteral("Multipoint")));
  EXPECT_EQ(label("UseLab"), "Multipoint");
}

TEST_F(SettingDlg, FailedStoreIsToldAndOkKeepsTheDialog) {
  make();
  dlg->show();
  button("Multipointbtn")->click();
  // Blocked after the choice, so only the store on OK fails.
  blockSettingsFile();
  NextBox box;
  button("okbtn")->click();
  EXPECT_EQ(box.seen, 1);
  EXPECT_TRUE(box.text.startsWith("The settings could not be saved to " + path() + ": ")) << box.text.toStdString();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(label("UseLab"), "Multipoint");
  unblockSettingsFile();
  // With the block gone the same OK stores the kept choice and closes.
  button("okbtn")->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(fileData().EasySettingData.Use, "Multipoint");
}

TEST_F(SettingDlg, EachUsageButtonWritesItsCaption) {
  make();
  for (const char* name : {"Operatebtn", "Writebtn", "Percussionbtn", "Multipointbtn"}) {
    SCOPED_TRACE(name);
    button(name)->click();
    EXPECT_EQ(label("UseLab"), button(name)->text());
    // Apply stores the label's current caption, so the file always follows the last button
    // pressed.
    button("applybtn")->click();
    EXPECT_EQ(fileData().EasySettingData.Use, button(name)->text());
  }
  EXPECT_TRUE(sent->reports.empty());  // presets have no device command
}

TEST_F(SettingDlg, OnlyIndoorCanBeChosen) {
  putSettings(stored(QStringLiteral("Indoor"), QStringLiteral("Write")));
  make();
  EXPECT_TRUE(button("Indoorbtn")->isEnabled());
  for (const char* name : {"Rainbtn", "Sunshinebtn", "Shockbtn"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(button(name)->isEnabled());
    // A disabled button ignores the click, so the environment stays Indoor.
    button(name)->click();
    EXPECT_EQ(label("EnvironmentLab"), "Indoor");
  }
}

TEST_F(SettingDlg, LinkRereadsTheFileAndSendsNothing) {
  make();
  // Written after the build, so the new label can come only from the reread on link.
  putSettings(stored(QStringLiteral("Indoor"), QStringLiteral("Percussion")));
  dlg->OnUSBConnect();
  EXPECT_EQ(label("UseLab"), "Percussion");
  EXPECT_TRUE(sent->reports.empty());
}

TEST_F(SettingDlg, AdvanceShowsTheOwnersAdvancedSettings) {
  QWidget owner;
  // The presets find the advanced dialog through their owner, so it must exist there before
  // Advance is pressed.
  auto* user = new useradv_dlg(&owner);
  make(&owner);
  EXPECT_EQ(button("AdvBtn")->text(), "Advance");
  button("AdvBtn")->click();
  EXPECT_TRUE(user->isVisible());
  // Freed here, before the local owner is destroyed at the end of the body, rather than later by
  // the fixture.
  dlg.reset();  // before its owner
}

// No owner to ask: no advanced settings dialog comes up from anywhere, and
// the presets stay as they were.
TEST_F(SettingDlg, AdvanceWithoutOwnerDoesNothing) {
  make();
  dlg->show();
  button("AdvBtn")->click();
  // Gives any queued show the chance to run before the windows are checked.
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<useradv_dlg*>(w) && w->isVisible());
  EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
