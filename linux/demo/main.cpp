// tessaron-demo: Tessaron's main window and dialogs over a simulated touch
// frame. The frame is plugged in a moment after start; the "Simulated frame"
// window (or F5 / F6 / F7) plugs it in and out. During a calibration, a click
// on the screen touches the target; the light levels drift over time.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <memory>

#include "calibration_dlg.h"
#include "cli.h"
#include "demo_panel.h"
#include "mainwindow.h"
#include "single_instance.h"
#include "startup.h"

namespace {
constexpr int kPlugAfterMs = 1000;
}

int main(int argc, char* argv[]) {
  if (tessaron::app::isCommandLine(argc, argv)) {
    // Without a running demo the command links a simulated frame of its own,
    // plugged in from the start.
    tessaron::link::SimHiddevKernel kernel;
    kernel.attach(0, std::make_shared<tessaron::sim::SimFrame>(demoFrameConfig()));
    tessaron::cli::OwnLink ownLink(kernel, [] { return std::make_unique<tessaron::link::SimUeventSource>(); });
    return tessaron::app::commandLineMain(argc, argv, ownLink);
  }
  if (tessaron::app::answerWithoutDisplay(argc, argv)) return 0;
  QCoreApplication::addLibraryPath(tessaron::app::bundledPluginPath());
  QApplication app(argc, argv);
  SingleInstance instance;

  // The simulated side outlives the main window that uses it.
  tessaron::link::SimHiddevKernel kernel;
  auto frame = std::make_shared<tessaron::sim::SimFrame>(demoFrameConfig());
  std::unique_ptr<DemoPanel> panel;

  return tessaron::app::run(app.arguments(), instance, [&] {
    auto events = std::make_unique<tessaron::link::SimUeventSource>();
    tessaron::link::SimUeventSource& eventsRef = *events;
    auto window = std::make_unique<MainWindow>(kernel, std::move(events));
    panel = std::make_unique<DemoPanel>(kernel, frame, eventsRef);
    new TouchForwarder(window->calibrationdlg, frame);
    panel->move(window->pos() + QPoint(380, 0));
    panel->show();
    QTimer::singleShot(kPlugAfterMs, panel.get(), &DemoPanel::plug);
    return window;
  });
}
