// The version dialog: four lines rebuilt from the identity record on every
// show.
#include <QAbstractButton>
#include <QLabel>

#include "dialog_test_support.h"
#include "hid_ver.h"
#include "version_dlg.h"

namespace {

// Each test gets a fresh Version_Dlg, while the identity record it reads is the global hidver,
// which the tests set directly.
class VersionDlg : public ::testing::Test {
 protected:
  // Resets the global record to all zeros so one test's values never carry into the next.
  void TearDown() override { hidver = HID_VER{}; }
  // Reads the four rebuilt lines in order: device version, hardware, SID and PID.
  QStringList lines() {
    QStringList out;
    for (const char* name : {"label_3", "label_4", "label_5", "label_6"}) out << dlg.findChild<QLabel*>(name)->text();
    return out;
  }
  Version_Dlg dlg;
};

TEST_F(VersionDlg, LinesFromTheRecord) {
  struct Case {
    const char* name;
    HID_VER ver;  // VendorID, ProductID, VersionNumber, SVNNUM, CHECKSUM, P_FID, P_DATE, P_NUM
    QStringList expected;
  };
  const Case cases[] = {
      {"nothing linked yet",
       {0, 0, 0, 0, 0, 0, 0, 0},
       {"Device version: 0.0.0.0", "Hardware: 0000 - 0000", "SID: 00000000 - 000000", "PID: UNK - 000000000"}},
      {"older frame, no identity reply",
       {0x7E55, 0x0A1, 0x2C05, 0, 0, 0, 0, 0},
       {"Device version: 2.C.0.5", "Hardware: 7E55 - 00A1", "SID: 00000000 - 000000", "PID: UNK - 000000000"}},
      {"identity reply",
       {0x7E55, 0x1234, 0x3012, 0x030201, 0x1234, 2, 0x1A2B, 0xC3D},
       {"Device version: 3.0.1.2", "Hardware: 7E55 - 1234", "SID: 00001234 - 030201", "PID: KLVMNOA - 1A2B00C3D"}},
      {"prefix 1, wide values are not cut",
       {0x17E55, 0xABCDE, 0x13012, 0x1000000, 0xFFFFFFFF, 1, 0xFFFF, 0xFFFFF},
       {"Device version: 13.0.1.2", "Hardware: 17E55 - ABCDE", "SID: FFFFFFFF - 1000000", "PID: KLVA - FFFFFFFFF"}},
      {"prefix 3", {0, 0, 0, 0, 0, 3, 1, 1}, {"Device version: 0.0.0.0", "Hardware: 0000 - 0000",
                                              "SID: 00000000 - 000000", "PID: UNK - 000100001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidver = c.ver;
    // show() is what rebuilds the lines from the record; hide() lets the next case's show()
    // rebuild again.
    dlg.show();
    EXPECT_EQ(lines(), c.expected);
    dlg.hide();
  }
}

TEST_F(VersionDlg, LinesDoNotFollowTheRecordWhileShown) {
  dlg.show();
  // Changed after show(), so the visible text must keep the value read when the dialog was shown.
  hidver.VersionNumber = 0x3012;
  EXPECT_EQ(lines()[0], "Device version: 0.0.0.0");
  dlg.findChild<QAbstractButton*>("pushButton")->click();  // OK
  EXPECT_FALSE(dlg.isVisible());
  dlg.show();
  EXPECT_EQ(lines()[0], "Device version: 3.0.1.2");
}

TEST_F(VersionDlg, FixedTexts) {
  EXPECT_EQ(dlg.windowTitle(), "Tessaron");
  EXPECT_EQ(dlg.findChild<QLabel*>("label")->text(), "Tessaron");
  EXPECT_EQ(dlg.findChild<QLabel*>("label_2")->text(), "Service version: 3.0.1.0");
  EXPECT_EQ(dlg.findChild<QAbstractButton*>("pushButton")->text(), "OK");
}

}  // namespace
