// Simulated operating-system services for the Linux tests: a settable
// version, command line and module path, a set of top-level windows that
// collect what is posted to them, recorded process starts with settable
// results, and timers that the test fires by hand (no real time passes).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

class SimOsServices : public OsServices {
 public:
  bool QueryVersion(OsVersion& out) override;
  std::wstring CommandLineText() override { return commandLine; }
  std::wstring ModulePath() override { return modulePath; }
  std::wstring WindowsDirectory() override { return windowsDirectory; }
  std::uint32_t RegisterMessage(std::wstring_view name) override;
  bool WindowExists(std::wstring_view title) override;
  bool PostToWindow(std::wstring_view title, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) override;
  void PostQuit(int exitCode) override { quitCode = exitCode; }
  bool StartProcess(std::wstring_view applicationPath, std::wstring_view commandLine) override;
  bool StartElevated(std::wstring_view file, std::wstring_view parameters, std::wstring_view directory) override;
  bool RunAndWait(std::wstring_view applicationPath, std::wstring_view commandLine) override;
  bool ScreenSaverRunning() override { return screenSaverRunning; }
  bool LogOff() override {
    ++logOffs;
    return true;
  }
  void SleepMs(std::uint32_t ms) override {
    pauses.push_back(ms);
    sleptMs += ms;
  }

  // ---- set by the test ------------------------------------------------------
  std::optional<OsVersion> version = OsVersion{6, 1, 7601, kPlatformNt, L"Service Pack 1"};  // nullopt: the call fails
  std::wstring commandLine;
  std::wstring modulePath = L"C:\\Program Files\\Velmira\\Brimlet.exe";
  std::wstring windowsDirectory = L"C:\\Windows";
  bool startSucceeds = true;     // StartProcess, RunAndWait
  bool elevationGranted = true;  // StartElevated
  bool screenSaverRunning = false;
  void AddWindow(std::wstring title) { windows_[std::move(title)]; }
  void RemoveWindow(std::wstring_view title) { windows_.erase(std::wstring(title)); }

  // ---- seen by the test -------------------------------------------------------
  struct Posted {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::vector<Posted> PostedTo(std::wstring_view title) const;
  struct Start {
    enum class Kind { Direct, Elevated, RunAndWait } kind;
    std::wstring file;        // application path or file
    std::wstring arguments;   // command line (direct, run-and-wait) or parameters (elevated)
    std::wstring directory;   // elevated only
  };
  std::vector<Start> starts;
  std::optional<int> quitCode;
  int logOffs = 0;
  std::uint64_t sleptMs = 0;
  std::vector<std::uint32_t> pauses;  // every SleepMs, in order

 private:
  std::map<std::wstring, std::vector<Posted>, std::less<>> windows_;
  std::map<std::wstring, std::uint32_t, std::less<>> messages_;
};

// A pause that only records: for objects tested without the whole OS side.
class RecordingPause : public Pause {
 public:
  void SleepMs(std::uint32_t ms) override { pauses.push_back(ms); }
  std::vector<std::uint32_t> pauses;
};

// Timers of one simulated window: the test sees which run and fires them.
class SimTimerHost : public TimerHost {
 public:
  void StartTimer(std::uintptr_t id, std::uint32_t intervalMs) override {
    timers_[id] = intervalMs;
    started.emplace_back(id, intervalMs);
  }
  void StopTimer(std::uintptr_t id) override { timers_.erase(id); }
  bool Running(std::uintptr_t id) const { return timers_.count(id) > 0; }
  std::optional<std::uint32_t> Interval(std::uintptr_t id) const;
  std::size_t Count() const { return timers_.size(); }
  // Every start, in order: the pauses of a sequence run on a step timer.
  std::vector<std::pair<std::uintptr_t, std::uint32_t>> started;
  std::vector<std::uint32_t> StartsOf(std::uintptr_t id) const {
    std::vector<std::uint32_t> out;
    for (const auto& [t, ms] : started) {
      if (t == id) out.push_back(ms);
    }
    return out;
  }

 private:
  std::map<std::uintptr_t, std::uint32_t> timers_;
};

}  // namespace tessaron::win
