// Rotation: set and query commands, the label following only the frame's
// answer, and the one-second pause after every query, on a timer.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "dialog_test_support.h"
#include "rotation_dlg.h"

namespace {

using namespace dlgtest;

const Report kQuery = bytesFrom1({0xA7, 0x02, 0x00});

// The pause is replaced by a note of how many commands had gone out when it
// began; one test below runs the real pause.
class QuickRotation : public Rotation_dlg {
 public:
  std::vector<std::size_t> waitsAfter;
  const std::vector<Report>* sent = nullptr;

 protected:
  void waitForAnswer() override { waitsAfter.push_back(sent ? sent->size() : 0); }
};

void deliver(Rotation_dlg& dlg, Report r) {
  r[0] = 0xFC;
  UCHAR buf[64];
  tessaron::proto::toBytes(r, buf);
  dlg.DoRecv03(buf);
}

// Showing the dialog reads the follow choice: a home of its own.
class RotationDlg : public SettingsHome {
 protected:
  void SetUp() override {
    SettingsHome::SetUp();
    dlg.sent = &sent.reports;
  }
  QString label() { return dlg.findChild<QLabel*>("Rotationlab")->text(); }
  QAbstractButton* button(const char* name) { return dlg.findChild<QAbstractButton*>(name); }

  QuickRotation dlg;
  CommandRecorder sent{static_cast<Rotation_dlg*>(&dlg)};
};

TEST_F(RotationDlg, ButtonSendsSetThenQueryThenPauses) {
  struct Case {
    const char* button;
    const char* caption;
    int code;
  };
  for (const Case c : {Case{"rotation0btn", "0", 0}, Case{"rotation90btn", "90", 1}, Case{"rotation180btn", "180", 2},
                       Case{"rotation270btn", "270", 3}}) {
    SCOPED_TRACE(c.caption);
    sent.reports.clear();
    dlg.waitsAfter.clear();
    EXPECT_EQ(button(c.button)->text(), c.caption);
    button(c.button)->click();
    ASSERT_EQ(sent.reports.size(), 2u);
    EXPECT_EQ(sent.reports[0], bytesFrom1({0xA7, 0x00, 0x02, 0x00, c.code}));
    EXPECT_EQ(sent.reports[1], kQuery);
    EXPECT_EQ(dlg.waitsAfter, std::vector<std::size_t>{2});
  }
}

TEST_F(RotationDlg, LabelFollowsOnlyTheFramesAnswer) {
  EXPECT_EQ(label(), "-1");
  button("rotation90btn")->click();
  EXPECT_EQ(label(), "-1");
  deliver(dlg, bytesFrom1({0xA7, 0x82, 0x01, 0x00, 0x01}));
  EXPECT_EQ(label(), "90");
  // The same set again still goes out.
  button("rotation90btn")->click();
  EXPECT_EQ(sent.reports.size(), 4u);
}

TEST_F(RotationDlg, AnswerCodesAndTheirTexts) {
  struct Case {
    int code;
    const char* text;
  };
  for (const Case c : {Case{0, "0"}, Case{1, "90"}, Case{2, "180"}, Case{3, "270"}, Case{7, "-1"}, Case{0xFF, "-1"},
                       Case{2, "180"}}) {
    SCOPED_TRACE(c.code);
    deliver(dlg, bytesFrom1({0xA7, 0x82, 0x01, 0x00, c.code}));
    EXPECT_EQ(label(), c.text);
  }
}

TEST_F(RotationDlg, OtherReportsKeepTheRotationButRefreshTheLabel) {
  deliver(dlg, bytesFrom1({0xA7, 0x82, 0x01, 0x00, 0x03}));
  auto* lab = dlg.findChild<QLabel*>("Rotationlab");
  for (const Report& r : {bytesFrom1({0xA7, 0x81, 0x01, 0x00, 0x01}),  // the default: kept, not shown
                          bytesFrom1({0xA7, 0x02, 0x00, 0x00, 0x01}),  // a request, not an answer
                          bytesFrom1({0xA3, 0x80, 0x0D}), Report{}}) {
    lab->setText(QStringLiteral("stale"));
    deliver(dlg, r);
    EXPECT_EQ(label(), "270");
  }
}

TEST_F(RotationDlg, EveryShowAsksAgain) {
  dlg.show();
  EXPECT_EQ(sent.reports, std::vector<Report>{kQuery});
  EXPECT_EQ(label(), "-1");  // no answer yet
  deliver(dlg, bytesFrom1({0xA7, 0x82, 0x01, 0x00, 0x02}));
  button("okbtn")->click();
  EXPECT_FALSE(dlg.isVisible());
  dlg.show();
  EXPECT_EQ(sent.reports, (std::vector<Report>{kQuery, kQuery}));
  EXPECT_EQ(label(), "180");  // a frame that stays silent leaves the last answer
}

// The real pause: a second after each query on a timer. The window answers
// meanwhile, an answer shows as it arrives, and presses made during the
// pause go out after it, in order, each pause a second long.
TEST(RotationPause, PressesDuringThePauseFollowItInOrderWhileTheWindowStaysFree) {
  Rotation_dlg dlg;
  auto* lab = dlg.findChild<QLabel*>("Rotationlab");
  QElapsedTimer clock;
  clock.start();
  struct Out {
    Report report;
    qint64 atMs;
  };
  std::vector<Out> out;
  QObject::connect(&dlg, &Rotation_dlg::Write03, &dlg,
                   [&](UCHAR* buf) { out.push_back({tessaron::proto::fromBytes(buf), clock.elapsed()}); });

  dlg.show();  // asks, then pauses
  ASSERT_EQ(out.size(), 1u);
  dlg.findChild<QAbstractButton*>("rotation180btn")->click();
  dlg.findChild<QAbstractButton*>("rotation90btn")->click();
  dlg.findChild<QAbstractButton*>("okbtn")->click();
  EXPECT_EQ(out.size(), 1u);  // all three wait for the pause
  EXPECT_TRUE(dlg.isVisible());

  // The event loop runs during the pause: a zero timer and an answer are
  // handled before the first waiting press goes out.
  std::size_t sentWhenFree = 99;
  QTimer::singleShot(0, &dlg, [&] { sentWhenFree = out.size(); });
  QTimer::singleShot(0, &dlg, [&] { deliver(dlg, bytesFrom1({0xA7, 0x82, 0x01, 0x00, 0x02})); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return sentWhenFree != 99; }, 5000));
  EXPECT_EQ(sentWhenFree, 1u);
  EXPECT_EQ(lab->text(), "180");

  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 10000));
  std::vector<Report> reports;
  for (const Out& o : out) reports.push_back(o.report);
  EXPECT_EQ(reports, (std::vector<Report>{kQuery, bytesFrom1({0xA7, 0x00, 0x02, 0x00, 2}), kQuery,
                                          bytesFrom1({0xA7, 0x00, 0x02, 0x00, 1}), kQuery}));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_GE(out[1].atMs - out[0].atMs, 1000);  // a press leaves a second after the query before it
  EXPECT_GE(out[3].atMs - out[2].atMs, 1000);
}

// Closing by other means drops the presses still waiting.
TEST(RotationPause, HidingDropsWaitingPresses) {
  Rotation_dlg dlg;
  CommandRecorder sent{&dlg};
  dlg.show();
  dlg.findChild<QAbstractButton*>("rotation270btn")->click();
  dlg.hide();
  QTest::qWait(1300);
  EXPECT_EQ(sent.reports, std::vector<Report>{kQuery});
}

}  // namespace
