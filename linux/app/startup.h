// The start-up protocol shared by the real program and the demo: read the
// command line, hand the wish to a running instance or become the running
// instance, and run the main window.
#pragma once

#include <QStringList>

#include <cstdio>
#include <functional>
#include <istream>
#include <memory>

#include "cli.h"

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

// "--help" (or "-h") and "--version" are whole words, looked for before the
// scan above: the first argument that is exactly one of them decides.
enum class InfoRequest { None, Help, Version };
InfoRequest infoRequest(const QStringList& arguments);
// What such a start prints to standard output before it ends with 0.
QString infoText(InfoRequest request, const QString& programName);
// The same for a command line as main() gets it, before any Qt object
// exists: true when it printed and the program is to end with 0, so no
// display is needed and no running instance hears of it.
bool answerInfoRequest(int argc, char* argv[]);
// What a start can do without a display, before the GUI is built: print an
// info request's answer, or hand "-C" to the running instance for a start
// with "-close" (the message channel needs no display). True when the
// program is to end now with 0.
bool answerWithoutDisplay(int argc, char* argv[]);

// A command line whose first argument names a command (`tessaron info`):
// run before any display is needed. With a running instance the command goes
// through it, on its link; without one this process becomes the running
// instance for the command's time, links by itself through `ownLink`, and
// also answers the requests other command lines send meanwhile. Prints
// the outputs and returns the command's exit code.
struct CommandLineIo {
  std::istream& in;
  bool interactive;  // `in` is a terminal a question can be asked on
  std::FILE* out;
  std::FILE* err;
};
int runCommandLine(const QStringList& commandArgs, SingleInstance& instance, tessaron::cli::FrameSource& ownLink,
                   const CommandLineIo& io);
// main()'s whole work for a command line: a core application (no display),
// the instance check, the terminal; the command's exit code.
int commandLineMain(int argc, char* argv[], tessaron::cli::FrameSource& ownLink);
// Whether main() is to hand its arguments to commandLineMain.
bool isCommandLine(int argc, char* argv[]);
// The running instance's side: requests run on `link` and are answered.
// `screens`: this process's screens for the bundle (a process with a display).
void answerRequests(SingleInstance& instance, tessaron::cli::FrameSource& link,
                    std::function<QString()> screens = {});

// The folder of plug-ins shipped with the program: "plugins" beside the
// executable itself, never one found through the working directory, where
// anyone who can write could leave code for the program to load.
QString bundledPluginPath();

using WindowFactory = std::function<std::unique_ptr<MainWindow>()>;

// How often a start asks again while a command line holds the instance.
constexpr unsigned long kBusyInstanceRetryMs = 200;

// Runs the program with its command line (program name first): returns 0 at
// once for a start that only sends "-C" or "-W" (one that finds a command
// line as the running instance waits for it to end first); otherwise builds the main
// window with makeWindow, connects it to the instance's messages and runs
// the application's event loop, returning its result.
int run(const QStringList& arguments, SingleInstance& instance, const WindowFactory& makeWindow);

}  // namespace tessaron::app
