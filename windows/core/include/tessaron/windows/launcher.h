// Brimlet's behaviour, kept apart from its hidden dialog so that it runs on
// Linux against simulated OS services.
//
// The arguments are searched (never the launcher's own path, which may lie
// in a folder such as "Touch-Setup"), after turning them to upper case: "-CLOSE" asks a running Tessaron to end,
// "-UAC" starts it through the elevation prompt (Windows major version 6
// only), "-N" passes "-n" (visible) and otherwise "-S" passes "-s" (tray).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

// Upper-cases the ASCII letters only, so the result does not depend on the
// system's locale.
std::wstring UpperAscii(std::wstring_view text);

struct LaunchPlan {
  enum class Action { CloseTool, StartElevated, StartDirect };
  Action action = Action::StartDirect;
  // "-n", "-s" or empty (direct start with neither word).
  std::wstring toolArgument;
  bool operator==(const LaunchPlan& o) const { return action == o.action && toolArgument == o.toolArgument; }
};

// A whole command line (GetCommandLineW) without the program's name and the
// blanks after it. The name ends as CommandLineToArgvW ends it: a quoted part
// runs to the next quote, then the name runs to the first blank or tab.
std::wstring_view ArgumentsOf(std::wstring_view commandLine);

// The launcher's decision for a whole command line (any case) on a system
// whose version is or is not of major version 6.
LaunchPlan PlanLaunch(std::wstring_view commandLine, bool windowsMajor6);

// True when GetVersionExW fails, false off the NT platform, otherwise whether
// the major version is 6.
bool IsWindowsMajor6(OsServices& os);

// Where the tool lies: beside the launcher's own file.
struct ToolLocation {
  std::wstring path;       // directory + "\Tessaron.exe"
  std::wstring directory;  // the launcher's directory
};
ToolLocation LocateTool(std::wstring_view launcherPath);

// The tool's command line for a direct start: the path in quotes, a blank and
// the argument ("" when there is none).
std::wstring DirectCommandLine(const ToolLocation& tool, std::wstring_view argument);

// The log view of the launcher's dialog.
class LauncherLog {
 public:
  virtual ~LauncherLog() = default;
  virtual void AppendLog(std::wstring_view text, std::uint32_t colour) = 0;
};

inline constexpr std::uintptr_t kLauncherTimer = 1;
inline constexpr std::uint32_t kLauncherTimerMs = 5000;
inline constexpr std::uint32_t kLogBlue = Rgb(0, 0, 255);
inline constexpr std::uint32_t kLogBlack = Rgb(0, 0, 0);

// The launcher's run, from its dialog's initialisation to its end.
class LauncherSession {
 public:
  LauncherSession(OsServices& os, TimerHost& timers, LauncherLog& log);

  // Registers the close message, logs the banner and the command line, and
  // closes the tool or starts it. When nothing was started, timer 1 (5 s) ends
  // the launcher; after a start the tool closes the launcher's window.
  void Start();
  // Timer 1: logs whether the tool's window exists, then ends the launcher.
  void OnTimer();
  // The "&CloseService" button: asks a running tool to end.
  void CloseService();

  std::uint32_t CloseMessage() const { return closeMessage_; }
  const std::wstring& UpperCommandLine() const { return upper_; }

 private:
  void PostCloseToTool();

  OsServices& os_;
  TimerHost& timers_;
  LauncherLog& log_;
  std::uint32_t closeMessage_ = 0;
  std::wstring commandLine_;
  std::wstring upper_;
};

}  // namespace tessaron::win
