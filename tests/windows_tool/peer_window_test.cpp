// Which window titled "Tessaron" is the running tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaron/windows/peer_window.h"

namespace tessaron::win {
namespace {

TEST(PeerWindow, OnlyTheToolsDialogCounts) {
  struct Case {
    const char* what;
    std::wstring_view className, image;
    bool tool;
  } cases[] = {
      {"the tool", L"#32770", L"C:\\Program Files\\Velmira\\Tessaron.exe", true},
      {"any case", L"#32770", L"C:\\TOOLS\\TESSARON.EXE", true},
      {"a bare name", L"#32770", L"tessaron.exe", true},
      {"forward slashes", L"#32770", L"Z:/opt/Tessaron.exe", true},
      {"an Explorer window of a folder named Tessaron", L"CabinetWClass", L"C:\\Windows\\explorer.exe", false},
      {"a dialog of another program", L"#32770", L"C:\\Windows\\notepad.exe", false},
      {"a folder named Tessaron.exe", L"#32770", L"C:\\Tessaron.exe\\other.exe", false},
      {"a name that only ends alike", L"#32770", L"C:\\Tools\\NotTessaron.exe", false},
      {"the tool's image, another class", L"Static", L"C:\\Tools\\Tessaron.exe", false},
      {"the image could not be read", L"#32770", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsToolWindow(c.className, c.image), c.tool) << c.what;
}

// A renamed copy of the tool knows its first start by its own image name;
// Tessaron.exe still counts (Brimlet looks for that name alone).
TEST(PeerWindow, ARenamedCopyRecognisesItself) {
  struct Case {
    const char* what;
    std::wstring_view className, image, own;
    bool tool;
  } cases[] = {
      {"a renamed copy finds its first start", L"#32770", L"D:\\Tools\\Touch.exe", L"C:\\Other\\touch.EXE", true},
      {"and still finds Tessaron.exe", L"#32770", L"C:\\Tools\\Tessaron.exe", L"D:\\Touch.exe", true},
      {"another program's dialog", L"#32770", L"C:\\Windows\\notepad.exe", L"D:\\Touch.exe", false},
      {"its image name, another class", L"CabinetWClass", L"D:\\Touch.exe", L"D:\\Touch.exe", false},
      {"an image that could not be read", L"#32770", L"", L"D:\\Touch.exe", false},
      {"Brimlet: no own image, the renamed tool is not it", L"#32770", L"D:\\Touch.exe", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsToolWindow(c.className, c.image, c.own), c.tool) << c.what;
}

// An elevated tool lets through exactly the show request, the close message
// and "TaskbarCreated".
TEST(PeerWindow, TheMessagesThatPassThePrivilegeBoundary) {
  EXPECT_EQ(MessagesThroughPrivilegeBoundary(0xC123, 0xC0DE), (std::vector<std::uint32_t>{1127, 0xC123, 0xC0DE}));
  EXPECT_EQ(MessagesThroughPrivilegeBoundary(0, 0xC0DE), (std::vector<std::uint32_t>{1127, 0xC0DE}));
  EXPECT_EQ(MessagesThroughPrivilegeBoundary(0xC123, 0), (std::vector<std::uint32_t>{1127, 0xC123}));
}

// A start of the tool against what it finds: the mutex, and the look (every
// 100 ms) at which the running tool's window shows up (-1: never).
TEST(SingleInstance, WhatAStartDoes) {
  using M = SingleInstanceCheck::Mutex;
  using S = SingleInstanceCheck::Step;
  struct Case {
    const char* what;
    M mutex;
    int windowAt;
    S outcome;
    int looks;  // the looks made, the last one included
  } cases[] = {
      {"the first start", M::Created, -1, S::RunFirst, 1},
      {"no mutex could be made: run unchecked", M::Failed, -1, S::RunFirst, 1},
      {"a tool of an older build, without the mutex", M::Created, 0, S::ShowRunning, 1},
      {"a second start", M::AlreadyExists, 0, S::ShowRunning, 1},
      {"a normal start beside an elevated tool", M::AccessDenied, 0, S::ShowRunning, 1},
      {"two starts at once: the window comes soon", M::AlreadyExists, 3, S::ShowRunning, 4},
      {"the window comes at the last look", M::AlreadyExists, 50, S::ShowRunning, 51},
      {"the window comes too late", M::AlreadyExists, 51, S::EndNoWindow, 51},
      {"the first start never shows a window", M::AlreadyExists, -1, S::EndNoWindow, 51},
      {"an elevated first start without a window", M::AccessDenied, -1, S::EndNoWindow, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SingleInstanceCheck check(c.mutex);
    int looks = 0;
    S step;
    do {
      step = check.Look(c.windowAt >= 0 && looks >= c.windowAt);
      ++looks;
    } while (step == S::LookAgain && looks < 1000);
    EXPECT_EQ(step, c.outcome);
    EXPECT_EQ(looks, c.looks) << "each look after the first waits " << SingleInstanceCheck::kLookMs << " ms";
  }
}

// A later start hands its right to the foreground on to the running tool
// before it asks the tool to show itself; each failing call is logged with
// its name and error code, a refused hand-over still sends the request, and a
// tool that does not answer in time gets the request queued.
TEST(PeerWindow, ASecondStartHandsTheForegroundOnThenAsksForTheShow) {
  struct Recorder : PeerShowCalls {
    std::uint32_t allowError = 0, sendError = 0, postError = 0;  // 0: the call succeeds
    std::vector<std::wstring> calls;
    bool AllowForeground(std::uint32_t pid, std::uint32_t& error) override {
      calls.push_back(L"allow " + std::to_wstring(pid));
      error = allowError;
      return allowError == 0;
    }
    bool SendShowRequest(std::uint32_t& error) override {
      calls.push_back(L"show request");
      error = sendError;
      return sendError == 0;
    }
    bool PostShowRequest(std::uint32_t& error) override {
      calls.push_back(L"queued show request");
      error = postError;
      return postError == 0;
    }
    void LogFailure(std::wstring_view call, std::uint32_t error) override {
      calls.push_back(L"log " + std::wstring(call) + L" " + std::to_wstring(error));
    }
  };
  struct Case {
    const char* what;
    std::uint32_t allowError, sendError, postError;
    bool shown;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"both succeed", 0, 0, 0, true, {L"allow 4242", L"show request"}},
      {"the hand-over refused", 5, 0, 0, true, {L"allow 4242", L"log AllowSetForegroundWindow 5", L"show request"}},
      // A busy tool (or one the window manager judges hung) still gets the
      // request, in its queue: the user's second start must not come to nothing.
      {"the tool does not answer in time", 0, 1460, 0, true,
       {L"allow 4242", L"show request", L"log SendMessageTimeoutW(show request) 1460", L"queued show request"}},
      {"the tool's window is gone", 87, 1400, 1400, false,
       {L"allow 4242", L"log AllowSetForegroundWindow 87", L"show request",
        L"log SendMessageTimeoutW(show request) 1400", L"queued show request",
        L"log PostMessageW(show request) 1400"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    r.allowError = c.allowError;
    r.sendError = c.sendError;
    r.postError = c.postError;
    EXPECT_EQ(ShowRunningTool(r, 4242), c.shown);
    EXPECT_EQ(r.calls, c.calls);
  }
}

}  // namespace
}  // namespace tessaron::win
