// Brimlet's decisions and its run, against simulated OS services.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessaron/windows/launcher.h"
#include "tessaron/windows/names.h"
#include "tessaron/windows/sim_os.h"

namespace tessaron::win {
namespace {

using Action = LaunchPlan::Action;

// Each row gives a whole command line, launcher path included, and whether the system counts as
// major version 6. It expects PlanLaunch's action and the one argument handed to the tool. The
// table shows the order of precedence: a close word beats every other word, -n beats -s in either
// order, and -UAC counts only on major 6. Option words match in any case, and in every row the
// argument handed on is the lower-case "-s", "-n" or nothing.
TEST(Launcher, CommandLineDecisions) {
  struct Case {
    const char* what;
    std::wstring line;
    bool major6;
    LaunchPlan expected;
  };
  // The launcher path is quoted because it holds blanks; each row appends its words after it with
  // a leading blank.
  const std::wstring self = L"\"C:\\Program Files\\Velmira\\Brimlet.exe\"";
  const Case cases[] = {
      {"no word: direct, no argument", self, true, {Action::StartDirect, L""}},
      {"-s", self + L" -s", false, {Action::StartDirect, L"-s"}},
      {"-S", self + L" -S", false, {Action::StartDirect, L"-s"}},
      {"-n", self + L" -n", false, {Action::StartDirect, L"-n"}},
      {"-N and -S: -n wins", self + L" -N -S", false, {Action::StartDirect, L"-n"}},
      {"-s then -n: -n wins", self + L" -s -n", false, {Action::StartDirect, L"-n"}},
      {"-UAC alone on major 6: elevated, tray", self + L" -UAC", true, {Action::StartElevated, L"-s"}},
      {"-uac -n on major 6", self + L" -uac -n", true, {Action::StartElevated, L"-n"}},
      {"-Uac -S on major 6", self + L" -Uac -S", true, {Action::StartElevated, L"-s"}},
      {"-UAC on major 5 (XP) is ignored", self + L" -UAC", false, {Action::StartDirect, L""}},
      {"-UAC -s on major 5", self + L" -UAC -s", false, {Action::StartDirect, L"-s"}},
      {"-CLOSE", self + L" -CLOSE", true, {Action::CloseTool, L""}},
      {"-close with -N closes only", self + L" -close -N", true, {Action::CloseTool, L""}},
      {"-Close with -UAC closes only", self + L" -UAC -Close", true, {Action::CloseTool, L""}},
  };
  // The row's text is streamed into the failure message so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(PlanLaunch(c.line, c.major6), c.expected) << c.what;
}

// The launcher's own path is never read as options: unpacked under a folder
// such as "Touch-Setup" a plain start must not start the tool hidden.
TEST(Launcher, OnlyTheArgumentsCount) {
  // Each row expects both the tail that ArgumentsOf splits off after the program name and the plan
  // built from the whole line. Where the folder name holds an option word, only the tail decides.
  struct Case {
    const char* what;
    std::wstring line;
    std::wstring arguments;
    LaunchPlan expected;
  };
  // The rows set out the split. An unquoted name ends at the first blank. A quoted name runs on
  // past its closing quote up to the next blank. Blanks and tabs before the arguments are dropped.
  // A quote that never closes takes the whole line as name, leaving no arguments.
  const Case cases[] = {
      {"a folder holding -S", L"\"C:\\Touch-Setup\\Brimlet.exe\"", L"", {Action::StartDirect, L""}},
      {"a folder holding -N, with -s", L"\"C:\\tools-new\\Brimlet.exe\" -s", L"-s", {Action::StartDirect, L"-s"}},
      {"a folder holding -close", L"\"D:\\x-close\\Brimlet.exe\" -n", L"-n", {Action::StartDirect, L"-n"}},
      {"a folder holding -uac", L"\"D:\\setup-uac\\Brimlet.exe\"", L"", {Action::StartDirect, L""}},
      {"unquoted, no blanks", L"C:\\Touch-Setup\\Brimlet.exe -S", L"-S", {Action::StartDirect, L"-s"}},
      {"tabs and blanks after the name", L"\"C:\\Touch-Setup\\Brimlet.exe\" \t -n", L"-n", {Action::StartDirect, L"-n"}},
      {"the name runs on after its quotes", L"\"C:\\Touch\"-Setup\\Brimlet.exe -n", L"-n", {Action::StartDirect, L"-n"}},
      {"an unclosed quote is all name", L"\"C:\\Touch-Setup\\Brimlet.exe -s", L"", {Action::StartDirect, L""}},
      {"empty", L"", L"", {Action::StartDirect, L""}},
  };
  // Both version answers must give the same plan, since no row carries -UAC in its arguments.
  for (const auto& c : cases) {
    EXPECT_EQ(ArgumentsOf(c.line), c.arguments) << c.what;
    EXPECT_EQ(PlanLaunch(c.line, false), c.expected) << c.what;
    EXPECT_EQ(PlanLaunch(c.line, true), c.expected) << c.what << " (major 6)";
  }
}

// IsWindowsMajor6 takes its answer from the OS services' version query. In this table a failed
// query counts as major 6, and so does any NT-platform version with major exactly 6. Versions 5
// and 10 don't count, nor does 6.0 reported under another platform id.
TEST(Launcher, WindowsMajorVersionSix) {
  struct Case {
    std::optional<OsVersion> version;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, true},  // the call failed
      {OsVersion{6, 0, 6002, kPlatformNt, L""}, true},
      {OsVersion{6, 1, 7601, kPlatformNt, L""}, true},
      {OsVersion{6, 2, 9200, kPlatformNt, L""}, true},
      {OsVersion{10, 0, 19045, kPlatformNt, L""}, false},
      {OsVersion{5, 1, 2600, kPlatformNt, L""}, false},
      {OsVersion{6, 0, 0, 1, L""}, false},  // not the NT platform
  };
  for (const auto& c : cases) {
    SimOsServices os;
    os.version = c.version;
    // The failure message prints the major number, or 0 for the failed query.
    EXPECT_EQ(IsWindowsMajor6(os), c.expected) << (c.version ? c.version->major : 0);
  }
}

// LocateTool swaps the launcher's file name for Tessaron.exe in the same folder and gives the
// folder without a trailing backslash. DirectCommandLine quotes the tool path and adds a blank and
// the argument, so an empty argument still leaves the trailing blank.
TEST(Launcher, TheToolLiesBesideTheLauncher) {
  const auto tool = LocateTool(L"C:\\Program Files\\Velmira\\Brimlet.exe");
  EXPECT_EQ(tool.path, L"C:\\Program Files\\Velmira\\Tessaron.exe");
  EXPECT_EQ(tool.directory, L"C:\\Program Files\\Velmira");
  EXPECT_EQ(DirectCommandLine(tool, L"-n"), L"\"C:\\Program Files\\Velmira\\Tessaron.exe\" -n");
  EXPECT_EQ(DirectCommandLine(tool, L""), L"\"C:\\Program Files\\Velmira\\Tessaron.exe\" ");
}

// ---- the launcher's run -------------------------------------------------------

struct RecordingLog : LauncherLog {
  // One AppendLog call, kept with its colour exactly as it came.
  struct Line {
    std::wstring text;
    std::uint32_t colour;
  };
  std::vector<Line> lines;
  // The text is copied into an owned string because a string_view does not own its characters.
  void AppendLog(std::wstring_view text, std::uint32_t colour) override { lines.push_back({std::wstring(text), colour}); }
  // Counts whole-line exact matches; a line that only contains the text does not count.
  int Count(std::wstring_view text) const {
    int n = 0;
    for (const auto& l : lines) n += l.text == text;
    return n;
  }
};

// Members are built in declaration order, so the simulated OS, timer host and log exist before
// session takes references to them.
struct Run : ::testing::Test {
  SimOsServices os;
  SimTimerHost timers;
  RecordingLog log;
  LauncherSession session{os, timers, log};
  const std::wstring self = L"C:\\Velmira\\Brimlet.exe";

  // args must begin with its own blank, as in " -n"; the module path and the quoted command line
  // are set before Start reads them.
  void Start(const std::wstring& args) {
    os.modulePath = self;
    os.commandLine = L"\"" + self + L"\"" + args;
    session.Start();
  }
  // Compared with an optional holding 5000, so a timer that was never set fails the check.
  bool TimerOneAtFiveSeconds() const { return timers.Interval(kLauncherTimer) == std::optional<std::uint32_t>(5000); }
};

// The log opens with the banner in blue, the raw command line in black, then a lone newline.
// UpperCommandLine keeps an upper-cased copy of the line. A direct start names the tool as file,
// and its arguments are the full direct command line with the quoted tool path first.
TEST_F(Run, LogsTheBannerAndTheCommandLineThenStartsTheToolDirectly) {
  Start(L" -n");
  ASSERT_GE(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0].text, L"---- Velmira Startup Program ----\n");
  EXPECT_EQ(log.lines[0].colour, Rgb(0, 0, 255));
  EXPECT_EQ(log.lines[1].text, os.commandLine);
  EXPECT_EQ(log.lines[1].colour, Rgb(0, 0, 0));
  EXPECT_EQ(log.lines[2].text, L"\n");
  EXPECT_EQ(session.UpperCommandLine(), L"\"C:\\VELMIRA\\BRIMLET.EXE\" -N");

  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].kind, SimOsServices::Start::Kind::Direct);
  EXPECT_EQ(os.starts[0].file, L"C:\\Velmira\\Tessaron.exe");
  EXPECT_EQ(os.starts[0].arguments, L"\"C:\\Velmira\\Tessaron.exe\" -n");
  // Started: the tool closes the launcher; no timer of its own.
  EXPECT_EQ(timers.Count(), 0u);
  // No quit is requested, so the launcher stays until something else ends it.
  EXPECT_FALSE(os.quitCode);
}

// A failed direct start reports nothing beyond the three opening lines and sets the five-second
// timer. When that timer fires the launcher quits with code 0, and it never looks for the tool
// window because no close was asked.
TEST_F(Run, AFailedStartEndsTheLauncherFiveSecondsLater) {
  os.startSucceeds = false;
  Start(L" -s");
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_TRUE(TimerOneAtFiveSeconds());
  EXPECT_EQ(log.lines.size(), 3u) << "nothing is reported";
  session.OnTimer();
  EXPECT_EQ(os.quitCode, 0);
  EXPECT_EQ(log.Count(L"FindWindow TRUE\n"), 0);
}

// An elevated start passes the file and the directory separately, and its arguments hold only the
// option, unlike a direct start. A lone "-uac" becomes "-s", as in the decision table.
TEST_F(Run, ElevatedOnMajorSixWithTheTrayArgument) {
  Start(L" -uac");
  ASSERT_EQ(os.starts.size(), 1u);
  EXPECT_EQ(os.starts[0].kind, SimOsServices::Start::Kind::Elevated);
  EXPECT_EQ(os.starts[0].file, L"C:\\Velmira\\Tessaron.exe");
  EXPECT_EQ(os.starts[0].arguments, L"-s");
  EXPECT_EQ(os.starts[0].directory, L"C:\\Velmira");
  EXPECT_EQ(timers.Count(), 0u);
}

// The refused elevation is still recorded as the one start. No direct start follows it, and the
// five-second end timer is set instead.
TEST_F(Run, ARefusedElevationStartsNothingElse) {
  os.elevationGranted = false;
  Start(L" -UAC -N");
  ASSERT_EQ(os.starts.size(), 1u) << "no start without elevation";
  EXPECT_TRUE(TimerOneAtFiveSeconds());
}

// What GetVersionExW tells a program: Windows 8.1 and later report 6.2 unless
// the program's manifest names them in a supportedOS entry.
OsVersion ReportedVersion(const OsVersion& actual, bool manifestNamesWindows81OrLater) {
  // Strictly after 6.2: 6.3 or 10.0 qualify, while 6.2 itself is returned unchanged.
  const bool after8 = actual.major > 6 || (actual.major == 6 && actual.minor > 2);
  if (!after8 || manifestNamesWindows81OrLater) return actual;
  return OsVersion{6, 2, 9200, kPlatformNt, L""};
}

// Reads the whole file named by the build's TESSARON_PROGRAM_MANIFEST. If the file can't be opened
// the check fails but the run goes on with empty text, so the function returns false.
bool ShippedManifestNamesWindows81OrLater() {
  std::ifstream in(TESSARON_PROGRAM_MANIFEST);
  EXPECT_TRUE(in) << TESSARON_PROGRAM_MANIFEST;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A plain substring search: any occurrence of "supportedOS" in the file counts.
  return text.find("supportedOS") != std::string::npos;
}

// "-UAC" as the shipped manifest makes each Windows answer: with no
// supportedOS entry, Windows 8.1, 10 and 11 report 6.2, so "-UAC" elevates
// there as on Vista, 7 and 8; only XP starts directly.
TEST_F(Run, UacOnEachWindowsAsTheManifestMakesItReport) {
  // The rows assume that systems after 8 report 6.2, so a manifest naming them stops the test
  // here.
  const bool namesLater = ShippedManifestNamesWindows81OrLater();
  ASSERT_FALSE(namesLater) << "a supportedOS entry changes what Windows 8.1 and later report: revisit -UAC";
  struct Case {
    const char* system;
    OsVersion actual;
    bool elevated;
  };
  const Case cases[] = {
      {"XP", {5, 1, 2600, kPlatformNt, L"Service Pack 3"}, false},
      {"Vista", {6, 0, 6002, kPlatformNt, L"Service Pack 2"}, true},
      {"7", {6, 1, 7601, kPlatformNt, L"Service Pack 1"}, true},
      {"8", {6, 2, 9200, kPlatformNt, L""}, true},
      {"8.1", {6, 3, 9600, kPlatformNt, L""}, true},
      {"10", {10, 0, 19045, kPlatformNt, L""}, true},
      {"11", {10, 0, 22631, kPlatformNt, L""}, true},
  };
  // Each row gets its own simulated OS, timers, log and session, so one row's starts never show up
  // in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    SimOsServices sys;
    SimTimerHost tm;
    RecordingLog lg;
    LauncherSession ls(sys, tm, lg);
    sys.version = ReportedVersion(c.actual, namesLater);
    sys.modulePath = self;
    sys.commandLine = L"\"" + self + L"\" -UAC";
    ls.Start();
    ASSERT_EQ(sys.starts.size(), 1u);
    EXPECT_EQ(sys.starts[0].kind,
              c.elevated ? SimOsServices::Start::Kind::Elevated : SimOsServices::Start::Kind::Direct);
    // On XP "-UAC" is ignored, and the direct command line with an empty argument ends in a blank.
    EXPECT_EQ(sys.starts[0].arguments, c.elevated ? L"-s" : L"\"C:\\Velmira\\Tessaron.exe\" ");
  }
}

// With the tool's window present, nothing is started and one message is posted to that window: the
// id registered under kSelfCloseMessageName. Registered window message ids start at 0xC000.
// "FindWindow TRUE" is logged on start and again when the timer fires, since the simulated window
// never goes away.
TEST_F(Run, CloseAsksTheRunningToolToEndAndStartsNothing) {
  os.AddWindow(std::wstring(kToolWindowTitle));
  Start(L" -close -n");
  EXPECT_TRUE(os.starts.empty());
  const auto posted = os.PostedTo(kToolWindowTitle);
  ASSERT_EQ(posted.size(), 1u);
  // The same registered message the tool registers for itself.
  EXPECT_EQ(posted[0].message, os.RegisterMessage(kSelfCloseMessageName));
  EXPECT_GE(posted[0].message, 0xC000u);
  EXPECT_EQ(log.Count(L"FindWindow TRUE\n"), 1);
  EXPECT_TRUE(TimerOneAtFiveSeconds());

  session.OnTimer();
  EXPECT_EQ(log.Count(L"FindWindow TRUE\n"), 2) << "the window was still there at the end";
  EXPECT_EQ(os.quitCode, 0);
}

// With no tool window nothing is posted and no FindWindow line is logged, but the end timer is
// still set.
TEST_F(Run, CloseWithoutARunningToolPostsNothing) {
  Start(L" -CLOSE");
  EXPECT_TRUE(os.PostedTo(kToolWindowTitle).empty());
  EXPECT_EQ(log.Count(L"FindWindow TRUE\n"), 0);
  EXPECT_TRUE(TimerOneAtFiveSeconds());
}

// An empty module path stands for one that did not fit. Nothing starts, and only the end timer is
// set.
TEST_F(Run, APathThatDidNotFitStartsNothing) {
  os.commandLine = L"Brimlet.exe -n";
  os.modulePath.clear();
  session.Start();
  EXPECT_TRUE(os.starts.empty());
  EXPECT_TRUE(TimerOneAtFiveSeconds());
}

// CloseService looks for the window on each call. The first call, before the window exists, posts
// nothing; after AddWindow it posts CloseMessage once.
TEST_F(Run, TheCloseServiceButtonPostsOnlyToARunningTool) {
  Start(L" -n");
  session.CloseService();
  EXPECT_TRUE(os.PostedTo(kToolWindowTitle).empty());
  os.AddWindow(std::wstring(kToolWindowTitle));
  session.CloseService();
  ASSERT_EQ(os.PostedTo(kToolWindowTitle).size(), 1u);
  EXPECT_EQ(os.PostedTo(kToolWindowTitle)[0].message, session.CloseMessage());
}

}  // namespace
}  // namespace tessaron::win
