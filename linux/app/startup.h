// The start-up protocol shared by the real program and the demo: read the
// command line, hand the wish to a running instance or become the running
// instance, and run the main window.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class MainWindow;
class SingleInstance;

namespace tessaron::app {

struct StartOptions {
  bool close = false;  // ask the running instance to exit, then end
  bool show = true;    // show the main window (false: tray icon only)
};

// Looks at every argument after the program name, in order: one that
// contains "-close" ends the scan; one that contains "-s" starts hidden.
// Both tests are case-sensitive substring tests.
StartOptions scanArguments(const QStringList& arguments);

using WindowFactory = std::function<std::unique_ptr<MainWindow>()>;

// Runs the program with its command line (program name first): returns 0 at
// once for a start that only sends "-C" or "-W"; otherwise builds the main
// window with makeWindow, connects it to the instance's messages and runs
// the application's event loop, returning its result.
int run(const QStringList& arguments, SingleInstance& instance, const WindowFactory& makeWindow);

}  // namespace tessaron::app
