// Advanced user settings: the touch-settings command at link and on Apply,
// controls <-> record <-> file, step buttons, Default, and the key path to
// the tools dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include "advset_dlg.h"
#include "dialog_test_support.h"
#include "useradv_dlg.h"

namespace {

using namespace dlgtest;

class UserAdvDlg : public SettingsHome {
 protected:
  QSlider* slider(const char* name) { return dlg.findChild<QSlider*>(name); }
  QCheckBox* box(const char* name) { return dlg.findChild<QCheckBox*>(name); }
  QAbstractButton* button(const char* name) { return dlg.findChild<QAbstractButton*>(name); }

  XML_DATA withSetting(const SETTING_DATA& s) const {
    XML_DATA d = xmlDataDefaults();
    d.EasySettingData = {QStringLiteral("Rain"), QStringLiteral("Multipoint")};
    d.SmoothingData = {0, 9};
    d.SettingData = s;
    return d;
  }

  useradv_dlg dlg;
  CommandRecorder sent{&dlg};
};

TEST_F(UserAdvDlg, LinkSendsTheStoredDefaults) {
  dlg.OnUSBConnect();
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0], bytesFrom1({0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0xDC, 0x05, 0x03, 0x01, 0x02}));
  EXPECT_TRUE(QFileInfo(path()).isFile());
}

// The link sends the record as read; the controls can only show what their
// ranges allow, and that is what Apply stores and sends.
TEST_F(UserAdvDlg, LinkSendsTheRecordAsReadApplySendsTheControls) {
  putSettings(withSetting({1, 1, 4000, 3, 600, 30, 1, 2}));
  dlg.OnUSBConnect();
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0][7], 0xA0);
  EXPECT_EQ(sent.reports[0][8], 0x0F);
  EXPECT_EQ(slider("rbspeed")->value(), 2500);

  button("applybtn")->click();
  ASSERT_EQ(sent.reports.size(), 2u);
  EXPECT_EQ(sent.reports[1], bytesFrom1({0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0xC4, 0x09, 0x03, 0x01, 0x02}));
  EXPECT_EQ(fileData().SettingData.rb_duration, 2500);
}

TEST_F(UserAdvDlg, ApplyStoresAndSendsWhatTheControlsShow) {
  const XML_DATA before = withSetting(xmlDataDefaults().SettingData);
  putSettings(before);
  dlg.Get_Data();
  box("checkBox")->setChecked(false);
  box("checkBox_2")->setChecked(false);
  slider("rbspeed")->setValue(2000);
  slider("rbran")->setValue(5);
  slider("dbspeed")->setValue(900);
  slider("dbran")->setValue(60);
  box("WheelEn")->setChecked(false);
  slider("WheelSen")->setValue(1);
  button("applybtn")->click();

  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0], bytesFrom1({0xA2, 0x00, 0x05, 0x00, 0x00, 0x00, 0xD0, 0x07, 0x05, 0x00, 0x03}));
  XML_DATA expected = before;
  expected.SettingData = {0, 0, 2000, 5, 900, 60, 0, 3};
  EXPECT_EQ(fileData(), expected);
}

// A store that fails is told, names the file and the reason, and sends
// nothing, so the frame keeps what the file holds; OK then keeps the dialog.
TEST_F(UserAdvDlg, FailedStoreIsToldAndSendsNothing) {
  for (const char* press : {"applybtn", "okbtn"}) {
    SCOPED_TRACE(press);
    sent.reports.clear();
    dlg.show();
    slider("rbspeed")->setValue(2000);
    blockSettingsFile();
    NextBox box;
    button(press)->click();
    EXPECT_EQ(box.seen, 1);
    EXPECT_EQ(box.title, "Tessaron");
    EXPECT_TRUE(box.text.startsWith("The settings could not be saved to " + path() + ": ")) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains(path() + ": unknown error"));
    EXPECT_TRUE(sent.reports.empty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(slider("rbspeed")->value(), 2000);  // the choice stays for another try

    unblockSettingsFile();
    button(press)->click();  // now it is stored, then sent
    ASSERT_EQ(sent.reports.size(), 1u);
    EXPECT_EQ(sent.reports[0][7], 0xD0);
    EXPECT_EQ(fileData().SettingData.rb_duration, 2000);
    EXPECT_EQ(dlg.isVisible(), std::string(press) == "applybtn");
    dlg.hide();
  }
}

// The next message box: its text is noted and, if it offers to apply for
// this session, the offer is taken; a box without the offer is just closed.
struct TakeSessionOffer {
  TakeSessionOffer() {
    QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      text = box->text();
      if (auto* apply = box->findChild<QAbstractButton*>("sessionApplyButton")) {
        offered = apply->text();
        apply->click();
      } else {
        box->accept();
      }
    });
    poll.start(10);
  }
  QTimer poll;
  QString text, offered;
};

// A home that cannot be written (read-only, a kiosk) keeps saying so at
// every Apply, and the user may still apply the values to the frame for this
// session: the file stays as it is, the values stay in force (shown, and
// sent again at the next link) until a save succeeds.
TEST_F(UserAdvDlg, FailedStoreOffersToApplyForThisSessionAndLeavesTheFile) {
  putSettings(withSetting(xmlDataDefaults().SettingData));
  dlg.show();
  slider("rbspeed")->setValue(2000);
  blockSettingsFile();
  for (const char* press : {"applybtn", "okbtn"}) {
    SCOPED_TRACE(press);
    sent.reports.clear();
    TakeSessionOffer offer;
    button(press)->click();
    EXPECT_TRUE(offer.text.startsWith("The settings could not be saved to " + path() + ": ")) << offer.text.toStdString();
    EXPECT_EQ(offer.offered, "Apply for this session");
    ASSERT_EQ(sent.reports.size(), 1u);
    EXPECT_EQ(sent.reports[0], bytesFrom1({0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0xD0, 0x07, 0x03, 0x01, 0x02}));
    EXPECT_TRUE(QFileInfo(path()).isDir()) << "nothing was written in the file's place";
  }
  EXPECT_FALSE(dlg.isVisible()) << "OK closes once the values are in force";

  // Hidden and linked again: the session's values are shown and sent.
  sent.reports.clear();
  dlg.OnUSBConnect();
  EXPECT_EQ(slider("rbspeed")->value(), 2000);
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0][7], 0xD0);

  // Declining the offer sends nothing.
  dlg.show();
  slider("rbspeed")->setValue(1000);
  sent.reports.clear();
  NextBox declined;
  button("applybtn")->click();
  EXPECT_EQ(declined.seen, 1);
  EXPECT_TRUE(sent.reports.empty());

  // Once a save succeeds, the file rules again.
  unblockSettingsFile();
  putSettings(withSetting(xmlDataDefaults().SettingData));
  dlg.hide();
  sent.reports.clear();
  slider("rbspeed")->setValue(2500);
  button("applybtn")->click();
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(fileData().SettingData.rb_duration, 2500);
  putSettings(withSetting(xmlDataDefaults().SettingData));
  sent.reports.clear();
  dlg.OnUSBConnect();
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0][7], 0xDC) << "the file's 1500 again";
}

TEST_F(UserAdvDlg, WheelSliderRunsAgainstTheStoredValue) {
  struct Case {
    int sliderValue;
    int wheelSen;
  };
  for (const Case c : {Case{3, 1}, Case{2, 2}, Case{1, 3}}) {
    SCOPED_TRACE(c.sliderValue);
    sent.reports.clear();
    slider("WheelSen")->setValue(c.sliderValue);
    button("applybtn")->click();
    EXPECT_EQ(fileData().SettingData.wheel_sen, c.wheelSen);
    ASSERT_EQ(sent.reports.size(), 1u);
    EXPECT_EQ(sent.reports[0][11], c.wheelSen);

    // And back: the stored value puts the slider where it was.
    slider("WheelSen")->setValue(2);
    dlg.Get_Data();
    EXPECT_EQ(slider("WheelSen")->value(), c.sliderValue);
  }
}

TEST_F(UserAdvDlg, StepButtonsMoveTheirSliderWithinItsRange) {
  struct Case {
    const char* button;
    const char* caption;
    const char* slider;
    int clicks;
    int expected;  // from the form's start value
  };
  const Case cases[] = {
      {"pushButton_8", "Long", "rbspeed", 4, 2500},  {"pushButton_11", "Short", "rbspeed", 1, 1000},
      {"pushButton_11", "Short", "rbspeed", 4, 500}, {"pushButton_9", "Large", "rbran", 1, 4},
      {"pushButton_9", "Large", "rbran", 5, 5},      {"pushButton_10", "Small", "rbran", 5, 1},
      {"pushButton_7", "Fast", "dbspeed", 1, 700},   {"pushButton_7", "Fast", "dbspeed", 9, 900},
      {"pushButton_4", "Slow", "dbspeed", 2, 400},   {"pushButton_4", "Slow", "dbspeed", 9, 300},
      {"pushButton_6", "Large", "dbran", 1, 50},     {"pushButton_6", "Large", "dbran", 9, 60},
      {"pushButton_5", "Small", "dbran", 1, 30},     {"pushButton_5", "Small", "dbran", 9, 20},
      {"pushButton_12", "High", "WheelSen", 1, 3},   {"pushButton_12", "High", "WheelSen", 3, 3},
      {"pushButton_15", "Low", "WheelSen", 1, 1},    {"pushButton_15", "Low", "WheelSen", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " x" + std::to_string(c.clicks));
    useradv_dlg fresh;
    auto* b = fresh.findChild<QAbstractButton*>(c.button);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), c.caption);
    for (int i = 0; i < c.clicks; ++i) b->click();
    EXPECT_EQ(fresh.findChild<QSlider*>(c.slider)->value(), c.expected);
  }
}

TEST_F(UserAdvDlg, DefaultThenCancelChangesNeitherFileNorFrame) {
  putSettings(withSetting({0, 0, 2000, 5, 900, 60, 0, 3}));
  dlg.Get_Data();
  dlg.show();
  const QByteArray before = fileBytes();

  button("resbtn")->click();
  EXPECT_TRUE(box("checkBox")->isChecked());
  EXPECT_TRUE(box("checkBox_2")->isChecked());
  EXPECT_EQ(slider("rbspeed")->value(), 1500);
  EXPECT_EQ(slider("rbran")->value(), 3);
  EXPECT_EQ(slider("dbspeed")->value(), 600);
  EXPECT_EQ(slider("dbran")->value(), 40);  // the button's value, not the file default of 30
  EXPECT_TRUE(box("WheelEn")->isChecked());
  EXPECT_EQ(slider("WheelSen")->value(), 2);

  button("canbtn")->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(sent.reports.empty());
  EXPECT_EQ(fileBytes(), before);
  // Hiding threw the unapplied values away.
  EXPECT_FALSE(box("checkBox")->isChecked());
  EXPECT_EQ(slider("rbspeed")->value(), 2000);
  EXPECT_EQ(slider("dbran")->value(), 60);
  EXPECT_EQ(slider("WheelSen")->value(), 1);
}

TEST_F(UserAdvDlg, OkAppliesAndHides) {
  dlg.show();
  button("pushButton_8")->click();
  button("okbtn")->click();
  EXPECT_FALSE(dlg.isVisible());
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0][7], 0xD0);  // 2000
  EXPECT_EQ(sent.reports[0][8], 0x07);
  EXPECT_EQ(fileData().SettingData.rb_duration, 2000);
}

TEST_F(UserAdvDlg, ReportsFromTheFrameChangeNothing) {
  dlg.Get_Data();
  Report r = bytesFrom1({0xA2, 0x00, 0x05, 0x00, 0x00, 0x00});
  r[0] = 0xFC;
  UCHAR buf[64];
  tessaron::proto::toBytes(r, buf);
  dlg.DoRecv03(buf);
  EXPECT_TRUE(box("checkBox")->isChecked());
  EXPECT_TRUE(sent.reports.empty());
}

// The owner holds both dialogs; C on the double-click tolerance slider
// shows the tools dialog, and no key closes the settings dialog.
class UserAdvKeys : public SettingsHome {
 protected:
  void SetUp() override {
    SettingsHome::SetUp();
    user = new useradv_dlg(&owner);
    tools = new advset_dlg(&owner);
    user->show();
    user->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(user));
  }
  void press(const char* focusOn, Qt::Key key) {
    QWidget* w = user->findChild<QWidget*>(focusOn);
    ASSERT_NE(w, nullptr);
    w->setFocus();
    ASSERT_TRUE(w->hasFocus());
    QTest::keyClick(w, key);
  }

  QWidget owner;
  useradv_dlg* user = nullptr;
  advset_dlg* tools = nullptr;
};

TEST_F(UserAdvKeys, COnTheDoubleClickToleranceSliderShowsTheToolsDialog) {
  press("dbran", Qt::Key_C);
  EXPECT_TRUE(tools->isVisible());
  EXPECT_TRUE(user->isVisible());
}

TEST_F(UserAdvKeys, OtherKeysAndOtherControlsDoNothing) {
  struct Case {
    const char* focusOn;
    Qt::Key key;
  };
  for (const Case c : {Case{"dbspeed", Qt::Key_C}, Case{"rbran", Qt::Key_C}, Case{"applybtn", Qt::Key_C},
                       Case{"dbran", Qt::Key_D}, Case{"dbran", Qt::Key_Escape}, Case{"okbtn", Qt::Key_Escape},
                       Case{"checkBox", Qt::Key_Return}}) {
    SCOPED_TRACE(std::string(c.focusOn) + " " + std::to_string(int(c.key)));
    press(c.focusOn, c.key);
    EXPECT_FALSE(tools->isVisible());
    EXPECT_TRUE(user->isVisible());
  }
}

}  // namespace
