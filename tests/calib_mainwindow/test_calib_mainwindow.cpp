// Whole runs through the real main window and device link (adapter, reader
// and writer threads) over the simulated hiddev kernel and frame: a
// calibration ending in save or reset, an unlink during a run, the run on
// the second of two screens, and the light diagnostics' poll cycle.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "advset_dlg.h"
#include "calend_dlg.h"
#include "calibration_dlg.h"
#include "qt_test_support.h"
#include "temp_home.h"
#include "lightset_dlg.h"
#include "lightset_rules.h"
#include "mainwindow.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/simframe/sim_frame.h"

namespace p = tessaron::proto;
namespace sim = tessaron::sim;
using tessaron::test::ShownWatcher;
using namespace std::chrono_literals;

struct LightSetDlgProbe {
  static int xTotal(const LightSet_dlg& d) { return d.XTotal; }
  static int yTotal(const LightSet_dlg& d) { return d.YTotal; }
  static QPoint xLevel(const LightSet_dlg& d, int i) { return d.XADC_point[i]; }
  static QPoint yLevel(const LightSet_dlg& d, int i) { return d.YADC_point[i]; }
};

namespace {

constexpr int kWaitMs = 20000;

p::LevelEntry curve(std::uint8_t axis, std::uint16_t light) {
  return {std::uint8_t(axis == p::kAxisX ? 100 + light % 50 : 60 + light % 30), 20};
}

// A main window linked to a simulated frame on hiddev0.
class LinkedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::FrameConfig cfg;
    cfg.levelCurve = curve;
    cfg.touchDelay = 120ms;  // the "user" takes a moment per target
    frame = std::make_shared<sim::SimFrame>(cfg);
    kernel.attach(0, frame);
    auto events = std::make_unique<tessaron::link::SimUeventSource>();
    uevents = events.get();
    window = std::make_unique<MainWindow>(kernel, std::move(events));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(calbtn()->isEnabled()) << "linked during construction";
  }
  void TearDown() override { window.reset(); }

  QPushButton* calbtn() { return window->findChild<QPushButton*>("calbtn"); }

  // The calibration commands the frame received, in order.
  std::vector<sim::SimFrame::Received> calCommands() const {
    std::vector<sim::SimFrame::Received> out;
    for (const auto& r : frame->received())
      if (r.report[1] == p::grp::kCalibration) out.push_back(r);
    return out;
  }

  tessaron::link::SimHiddevKernel kernel;
  std::shared_ptr<sim::SimFrame> frame;
  tessaron::link::SimUeventSource* uevents = nullptr;
  std::unique_ptr<MainWindow> window;
};

ShownWatcher<CalEnd_dlg>* answering(bool yes) {
  return new ShownWatcher<CalEnd_dlg>([yes](CalEnd_dlg* d) {
    QTest::mouseClick(d->findChild<QPushButton*>(yes ? "pushButton" : "Nobtn"), Qt::LeftButton);
  });
}

}  // namespace

TEST_F(LinkedWindow, CalibrationRunEndsInSaveOnYesAndResetOnNo) {
  std::unique_ptr<ShownWatcher<CalEnd_dlg>> yes(answering(true));
  QTest::mouseClick(calbtn(), Qt::LeftButton);
  Calibration_Dlg* cal = window->calibrationdlg;
  ASSERT_TRUE(cal->isVisible());
  EXPECT_TRUE(cal->windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(cal->testAttribute(Qt::WA_TranslucentBackground)) << "kept through the window flags the main window sets";
  const QPoint middle(cal->width() / 2, cal->height() / 4);  // clear of the targets and the text
  EXPECT_NEAR(cal->grab().toImage().pixelColor(middle).alpha(), 128, 2) << "the layer is half transparent";
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().saves == 1; }, kWaitMs));
  EXPECT_FALSE(cal->isVisible());
  EXPECT_EQ(yes->shown, 1);

  const sim::CalibrationStatus st = frame->calibration();
  EXPECT_EQ(st.stage, sim::CalStage::Idle);
  EXPECT_EQ(st.resets, 0);
  ASSERT_TRUE(st.geometry);
  EXPECT_EQ(*st.geometry, (p::CalGeometry{0, 0, 1920, 1080, 1920, 1080}));
  const auto cmds = calCommands();
  const std::vector<std::uint8_t> wantSteps{0, 1, 2, 3, 4, 5, 0xFF};
  ASSERT_EQ(cmds.size(), wantSteps.size());
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    EXPECT_EQ(cmds[i].report[2], wantSteps[i]) << i;
    if (i > 0) {
      EXPECT_GE(cmds[i].at - cmds[i - 1].at, 45ms) << "commands leave one at a time";
    }
  }

  // The end notice stays in the frame's input report: it shows nothing more.
  QTest::qWait(300);
  EXPECT_EQ(yes->shown, 1);
  yes.reset();

  // A second run, declined.
  frame->clearReceived();
  std::unique_ptr<ShownWatcher<CalEnd_dlg>> no(answering(false));
  QTest::mouseClick(calbtn(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().resets == 1; }, kWaitMs));
  EXPECT_EQ(no->shown, 1);
  EXPECT_EQ(frame->calibration().saves, 1);
  const auto again = calCommands();
  ASSERT_EQ(again.size(), wantSteps.size());
  EXPECT_EQ(again.back().report[2], p::cal::kReset);
}

TEST_F(LinkedWindow, UnlinkDuringARunResetsWithoutQuestion) {
  frame->setTouchDelay(2000ms);  // nobody touches
  ShownWatcher<CalEnd_dlg> watcher([](CalEnd_dlg* d) { d->close(); });
  QTest::mouseClick(calbtn(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().stage == sim::CalStage::AwaitPoint; }, kWaitMs));
  // Another device of the family goes: the window unlinks while the frame
  // is still there, so the screen's reset still reaches it.
  uevents->post(tessaron::link::usbDeviceUevent("remove", frame->config().vendorId, 0x0099, 0x0100, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().resets == 1; }, kWaitMs));
  EXPECT_FALSE(window->calibrationdlg->isVisible());
  EXPECT_EQ(watcher.shown, 0);
  EXPECT_EQ(frame->calibration().saves, 0);
}

TEST_F(LinkedWindow, EscapeDuringARunResetsOnceWithoutQuestion) {
  frame->setTouchDelay(2000ms);
  ShownWatcher<CalEnd_dlg> watcher([](CalEnd_dlg* d) { d->close(); });
  QTest::mouseClick(calbtn(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().stage == sim::CalStage::AwaitPoint; }, kWaitMs));
  QTest::keyClick(window->calibrationdlg, Qt::Key_Escape);
  EXPECT_FALSE(window->calibrationdlg->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().resets == 1; }, kWaitMs));
  QTest::qWait(300);
  const auto cmds = calCommands();
  ASSERT_EQ(cmds.size(), 2u) << "start, then exactly one reset";
  EXPECT_EQ(cmds[1].report[2], p::cal::kReset);
  EXPECT_EQ(watcher.shown, 0);
}

// A run that ends by itself (the 30 s limit, or the result left to count
// down to No) says so in the reason line, and that the old calibration
// stays; a run the user ends says nothing, and the next run clears the word.
// The ticks of both countdowns are driven through their own slots.
TEST_F(LinkedWindow, ARunThatEndsByItselfSaysSoInTheReasonLine) {
  auto* reason = window->findChild<QLabel*>("reasonlab");
  ASSERT_NE(reason, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reason->text().contains("firmware"); }, kWaitMs));
  const QString linkedLine = reason->text();
  Calibration_Dlg* cal = window->calibrationdlg;
  const struct {
    const char* how;
    std::chrono::milliseconds touchDelay;
    std::function<void(CalEnd_dlg*)> answer;  // the result dialog, if it comes
    bool tickOut;                             // nobody touches: the 30 s limit ends the run
    QString line;
    int resets, saves;
  } cases[] = {
      {"30 s limit", 60000ms, {}, true, "Calibration timed out: old calibration kept", 1, 0},
      {"result counted down",
       120ms,
       [](CalEnd_dlg* d) {
         for (int i = 0; i <= 10; ++i) d->ontimer();
       },
       false, "Result not confirmed: old calibration kept", 2, 0},
      {"No pressed", 120ms, [](CalEnd_dlg* d) { QTest::mouseClick(d->findChild<QPushButton*>("Nobtn"), Qt::LeftButton); },
       false, linkedLine, 3, 0},
      {"Yes pressed", 120ms,
       [](CalEnd_dlg* d) { QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton); }, false,
       linkedLine, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    frame->setTouchDelay(c.touchDelay);
    ShownWatcher<CalEnd_dlg> result([&](CalEnd_dlg* d) {
      if (c.answer) c.answer(d);
    });
    QTest::mouseClick(calbtn(), Qt::LeftButton);
    ASSERT_TRUE(cal->isVisible());
    EXPECT_EQ(reason->text(), linkedLine) << "a new run clears the last word";
    if (c.tickOut) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().stage == sim::CalStage::AwaitPoint; }, kWaitMs));
      for (int i = 0; i < 60 && cal->isVisible(); ++i) cal->ontimer();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().resets + frame->calibration().saves == c.resets + c.saves; },
                                kWaitMs));
    EXPECT_FALSE(cal->isVisible());
    EXPECT_EQ(frame->calibration().saves, c.saves);
    EXPECT_EQ(reason->text(), c.line);
    if (c.line != linkedLine) {
      EXPECT_TRUE(reason->toolTip().contains("keeps the calibration it had before")) << reason->toolTip().toStdString();
    }
    QTest::qWait(600);  // the link's poll ticks do not take the word away
    EXPECT_EQ(reason->text(), c.line);
  }
}

TEST_F(LinkedWindow, LightPollCycleFillsTheGraphAndTheControlsReachTheFrame) {
  LightSet_dlg* lights = window->lightsetdlg;
  window->advdlg->show();
  QTest::mouseClick(window->advdlg->findChild<QPushButton*>("testbtn_2"), Qt::LeftButton);
  ASSERT_TRUE(lights->isVisible());
  EXPECT_TRUE(lights->windowState() & Qt::WindowFullScreen);

  // Counts from the A2 85 reply; a full X refresh takes 4 blocks, one per cycle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return LightSetDlgProbe::xTotal(*lights) == 96; }, kWaitMs));
  EXPECT_EQ(LightSetDlgProbe::yTotal(*lights), 54);
  EXPECT_EQ(lights->findChild<QLineEdit*>("MinADC")->text(), QString("3800"));
  const auto xPoint = [](int i) {
    return tessaron::lights::xGraphPoints(i, curve(p::kAxisX, std::uint16_t(i)), 96, QSize(1920, 1080)).level;
  };
  const auto yPoint = [](int i) {
    return tessaron::lights::yGraphPoints(i, curve(p::kAxisY, std::uint16_t(i)), 54, QSize(1920, 1080)).level;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return LightSetDlgProbe::xLevel(*lights, 95) == xPoint(95) && LightSetDlgProbe::xLevel(*lights, 0) == xPoint(0); },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return LightSetDlgProbe::yLevel(*lights, 53) == yPoint(53); }, kWaitMs));

  // The poll order: Y and X level requests in turn, one command at a time.
  std::vector<sim::SimFrame::Received> polls;
  for (const auto& r : frame->received())
    if (r.report[1] == p::grp::kLevels) polls.push_back(r);
  ASSERT_GE(polls.size(), 4u);
  for (std::size_t i = 0; i < polls.size(); ++i) {
    EXPECT_EQ(polls[i].report[2], i % 2 == 0 ? p::levels::kQueryY : p::levels::kQueryX) << i;
    if (i > 0) {
      EXPECT_GE(polls[i].at - polls[i - 1].at, 45ms) << i;
    }
  }

  // Choose X light 5 with the mouse-free fields; the cycle asks for it.
  lights->findChild<QLineEdit*>("LightDir")->setText("X");
  lights->findChild<QLineEdit*>("LightNum")->setText("5");
  auto* plus = lights->findChild<QPushButton*>("LightAddBtn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return plus->isEnabled(); }, kWaitMs));
  EXPECT_EQ(lights->findChild<QLineEdit*>("LightAGC")->text(), QString("20"));
  QTest::mouseClick(plus, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->light(p::kAxisX, 5).offset == 1; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lights->findChild<QLineEdit*>("LightAGC")->text() == "21"; }, kWaitMs));

  auto* disable = lights->findChild<QPushButton*>("LightChooseBtn_2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return disable->isEnabled(); }, kWaitMs));
  QTest::mouseClick(disable, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->light(p::kAxisX, 5).disabled; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return disable->text() == "Enable" && disable->isEnabled(); }, kWaitMs));

  lights->findChild<QLineEdit*>("ADCThreshold")->setText("1100");
  QTest::mouseClick(lights->findChild<QPushButton*>("ADCSetBtn"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->adc().adcThreshold == 1100; }, kWaitMs));

  frame->clearReceived();
  QTest::mouseClick(lights->findChild<QPushButton*>("ExitBtn"), Qt::LeftButton);
  EXPECT_FALSE(lights->isVisible());
  ASSERT_TRUE(frame->waitReceived(1, 5000ms));
  QTest::qWait(500);
  const auto after = frame->received();
  ASSERT_EQ(after.size(), 1u) << "polling stops with the screen";
  EXPECT_EQ(after[0].report[1], p::grp::kSettings);
  EXPECT_EQ(after[0].report[2], p::settings::kAdcRead);
}

// Run under two screens: the main window on the second one.
TEST_F(LinkedWindow, TwoScreensCalibrateTheScreenHoldingTheMainWindow) {
  if (QGuiApplication::screens().size() != 2) GTEST_SKIP() << "needs the two-screen layout";
  window->move(QGuiApplication::screens().at(1)->geometry().topLeft() + QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->screen() == QGuiApplication::screens().at(1); }, kWaitMs));
  std::unique_ptr<ShownWatcher<CalEnd_dlg>> yes(answering(true));
  QTest::mouseClick(calbtn(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->calibrationdlg->screen() == QGuiApplication::screens().at(1); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().saves == 1; }, kWaitMs));
  ASSERT_TRUE(frame->calibration().geometry);
  EXPECT_EQ(*frame->calibration().geometry, (p::CalGeometry{1920, 0, 1280, 1024, 3200, 1080}));
}

int main(int argc, char** argv) {
  // The settings dialogs write their file under the home directory: keep it out of the user's.
  tessaron::test::TempHome home;
  return tessaron::test::runQtTests(argc, argv);
}
