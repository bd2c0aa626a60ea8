/*
 * Starts the tool from the launcher's own directory, or asks a running tool to close. PlanLaunch
 * turns the command-line switches into an action and a tool argument. LauncherSession::Start logs
 * the command line and carries out the plan through OsServices. A close request or a failed start
 * arms a timer whose tick posts quit.
 */
#include "tessaron/windows/launcher.h"

#include "tessaron/windows/names.h"

namespace tessaron::win {

namespace {
bool Contains(std::wstring_view text, std::wstring_view word) { return text.find(word) != std::wstring_view::npos; }
}  // namespace

// Only ASCII a to z are raised; every other character is kept.
std::wstring UpperAscii(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) {
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  }
  return out;
}

// Skips the program name, quoted or not, and the blanks after it: "C:\a b\x.exe" -n gives -n. Text
// right after the closing quote is skipped too, and an unclosed quote leaves nothing.
std::wstring_view ArgumentsOf(std::wstring_view commandLine) {
  const auto blank = [&](std::size_t i) { return commandLine[i] == L' ' || commandLine[i] == L'\t'; };
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const auto close = commandLine.find(L'"', 1);
    i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  }
  while (i < commandLine.size() && !blank(i)) ++i;
  while (i < commandLine.size() && blank(i)) ++i;
  return commandLine.substr(i);
}

// Switches are matched as substrings, so -NOW counts as -N, and -CLOSE is checked before all
// others. -N is checked before -S, so "-s -n" starts visible with -n.
LaunchPlan PlanLaunch(std::wstring_view commandLine, bool windowsMajor6) {
  const std::wstring upper = UpperAscii(ArgumentsOf(commandLine));
  if (Contains(upper, L"-CLOSE")) return {LaunchPlan::Action::CloseTool, L""};
  const bool visible = Contains(upper, L"-N");
  if (windowsMajor6 && Contains(upper, L"-UAC")) {
    // The elevated start always names a mode: tray unless "-N" asks otherwise.
    return {LaunchPlan::Action::StartElevated, visible ? L"-n" : L"-s"};
  }
  if (visible) return {LaunchPlan::Action::StartDirect, L"-n"};
  if (Contains(upper, L"-S")) return {LaunchPlan::Action::StartDirect, L"-s"};
  return {LaunchPlan::Action::StartDirect, L""};
}

// An unreadable version counts as major 6, and a non-NT platform never does.
bool IsWindowsMajor6(OsServices& os) {
  OsVersion v;
  if (!os.QueryVersion(v)) return true;
  if (v.platformId != kPlatformNt) return false;
  return v.major == 6;
}

// Without a backslash the tool is named bare with an empty directory; otherwise it sits beside the
// launcher, so C:\x\run.exe gives the directory C:\x.
ToolLocation LocateTool(std::wstring_view launcherPath) {
  const auto cut = launcherPath.rfind(L'\\');
  if (cut == std::wstring_view::npos) return {std::wstring(kToolFileName), L""};
  std::wstring directory(launcherPath.substr(0, cut));
  return {directory + L"\\" + std::wstring(kToolFileName), directory};
}

std::wstring DirectCommandLine(const ToolLocation& tool, std::wstring_view argument) {
  // The path is quoted, and with an empty argument the line ends in a space.
  return L"\"" + tool.path + L"\" " + std::wstring(argument);
}

LauncherSession::LauncherSession(OsServices& os, TimerHost& timers, LauncherLog& log)
    : os_(os), timers_(timers), log_(log) {}

void LauncherSession::PostCloseToTool() {
  // The registered close message is posted only when a window with the tool's title exists.
  if (os_.WindowExists(kToolWindowTitle)) {
    log_.AppendLog(L"FindWindow TRUE\n", kLogBlack);
    os_.PostToWindow(kToolWindowTitle, closeMessage_);
  }
}

void LauncherSession::Start() {
  closeMessage_ = os_.RegisterMessage(kSelfCloseMessageName);
  commandLine_ = os_.CommandLineText();
  log_.AppendLog(L"---- Velmira Startup Program ----\n", kLogBlue);
  log_.AppendLog(commandLine_, kLogBlack);
  log_.AppendLog(L"\n", kLogBlack);
  upper_ = UpperAscii(commandLine_);

  // PlanLaunch removes the program name itself, so the whole upper-cased line can be passed.
  const LaunchPlan plan = PlanLaunch(upper_, IsWindowsMajor6(os_));
  if (plan.action == LaunchPlan::Action::CloseTool) {
    PostCloseToTool();
    // The launcher quits at the timer's tick, kLauncherTimerMs later.
    timers_.StartTimer(kLauncherTimer, kLauncherTimerMs);
    return;
  }
  const std::wstring self = os_.ModulePath();
  // A path that did not fit is no place to start the tool from.
  bool started = false;
  if (!self.empty()) {
    const ToolLocation tool = LocateTool(self);
    if (plan.action == LaunchPlan::Action::StartElevated) {
      started = os_.StartElevated(tool.path, plan.toolArgument, tool.directory);
    } else {
      started = os_.StartProcess(tool.path, DirectCommandLine(tool, plan.toolArgument));
    }
  }
  // Only a failed start arms the quit timer here.
  if (!started) timers_.StartTimer(kLauncherTimer, kLauncherTimerMs);
}

void LauncherSession::OnTimer() {
  if (os_.WindowExists(kToolWindowTitle)) log_.AppendLog(L"FindWindow TRUE\n", kLogBlack);
  os_.PostQuit(0);
}

void LauncherSession::CloseService() { PostCloseToTool(); }

}  // namespace tessaron::win
