// The demo's frame through the real main window: a calibration run waits for
// a click on the screen for each target shown, and the light levels drift.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "calend_dlg.h"
#include "calibration_dlg.h"
#include "demo_panel.h"
#include "qt_test_support.h"
#include "mainwindow.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"

// The target the calibration screen shows (0..3, clockwise from the top-left).
struct CalibrationDlgProbe {
  static int target(const Calibration_Dlg& d) { return d.point_step; }
};

namespace {

namespace sim = tessaron::sim;
namespace tlink = tessaron::link;
constexpr int kGuardMs = 10000;

TEST(DemoFrame, EachCalibrationTargetWaitsForAClick) {
  tlink::SimHiddevKernel kernel;
  auto frame = std::make_shared<sim::SimFrame>(demoFrameConfig());
  kernel.attach(0, frame);
  MainWindow window(kernel, std::make_unique<tlink::SimUeventSource>());
  new TouchForwarder(window.calibrationdlg, frame);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->received().size() >= 2; }, kGuardMs));  // linked

  QTest::mouseClick(window.findChild<QPushButton*>("calbtn"), Qt::LeftButton);
  Calibration_Dlg* screen = window.calibrationdlg;
  ASSERT_TRUE(screen->isVisible());
  // The frame asks for the first target at once: the screen answers it and
  // shows it, then waits for the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().answers.size() == 1; }, kGuardMs));
  QTest::qWait(500);  // a frame that went on by itself would have moved on by now
  EXPECT_EQ(frame->calibration().answers.size(), 1u);
  EXPECT_EQ(CalibrationDlgProbe::target(*screen), 0);

  // The result dialog runs its own modal loop inside whichever wait of this
  // test the end notice arrives in: a timer answers it from in there as soon
  // as it shows (a close queued after the end finds no dialog, and the
  // dialog's own countdown of ten seconds would end it).
  bool answered = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* result = qobject_cast<CalEnd_dlg*>(w);
      if (!result || !result->isVisible()) continue;
      answered = true;
      result->close();
    }
  });
  answer.start(10);

  // Each click answers the target shown: the next one appears, and only the
  // click on the fourth brings the check, the end and the question.
  for (int click = 1; click <= 4; ++click) {
    SCOPED_TRACE(click);
    // Not yet checked: the answers so far are one per target shown.
    EXPECT_EQ(frame->calibration().answers.size(), std::size_t(click));
    EXPECT_FALSE(frame->calibration().geometry);
    QTest::mouseClick(screen, Qt::LeftButton, {}, static_cast<QWidget*>(screen)->rect().center());
    if (click < 4) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return frame->calibration().answers.size() == std::size_t(click + 1); }, kGuardMs));
      EXPECT_EQ(CalibrationDlgProbe::target(*screen), click);
    }
  }
  // The check and the end follow by themselves; the result dialog then asks,
  // and closing it is a No: the frame is told to reset.
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !screen->isVisible(); }, kGuardMs))
      << "the result dialog was " << (answered ? "answered" : "never shown");
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->calibration().stage == sim::CalStage::Idle; }, kGuardMs));
  EXPECT_EQ(frame->calibration().answers.size(), 5u) << "four points and the check";
  EXPECT_EQ(frame->calibration().saves, 0);
}

TEST(DemoFrame, LightLevelsChangeOverTime) {
  const sim::FrameConfig cfg = demoFrameConfig();
  std::vector<int> before, after;
  for (std::uint16_t light = 0; light < 40; ++light) before.push_back(cfg.levelCurve(0, light).level);
  QTest::qWait(600);
  for (std::uint16_t light = 0; light < 40; ++light) after.push_back(cfg.levelCurve(0, light).level);
  EXPECT_NE(before, after);
}

}  // namespace

int main(int argc, char** argv) {
  tessaron::test::TempHome scratch;
  return tessaron::test::runQtTests(argc, argv);
}
