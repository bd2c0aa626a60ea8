// Tessaron for Linux: one instance per user, living in the notification area.
//   tessaron          start (or show the running instance's window)
//   tessaron -s       start with the window hidden, tray icon only
//   tessaron -close   ask the running instance to exit (needs no display)
//   tessaron --help / -h / --version   print and exit, touching nothing
//   tessaron COMMAND [OPTIONS]   a command for scripts (info, rotate, ...):
//                     no display; through the running instance if there is one
#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include "cli.h"
#include "hiddev_kernel.h"
#include "mainwindow.h"
#include "single_instance.h"
#include "startup.h"
#include "uevent_source.h"

int main(int argc, char* argv[]) {
  if (tessaron::app::isCommandLine(argc, argv)) {
    tessaron::cli::OwnLink ownLink(tessaron::link::systemHiddevKernel(),
                                   [] { return tessaron::link::makeNetlinkUeventSource(); });
    return tessaron::app::commandLineMain(argc, argv, ownLink);
  }
  if (tessaron::app::answerWithoutDisplay(argc, argv)) return 0;
  QCoreApplication::addLibraryPath(tessaron::app::bundledPluginPath());
  QApplication app(argc, argv);
  SingleInstance instance;
  return tessaron::app::run(app.arguments(), instance, [] { return std::make_unique<MainWindow>(); });
}
