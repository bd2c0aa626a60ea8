// The operating-system services the Windows programs use, behind narrow
// interfaces: the real side (Win32OsServices, windows/platform) calls Windows,
// the simulated side (SimOsServices, SimTimerHost) records and answers for the
// Linux tests. Nothing here includes a Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaron::win {

// What GetVersionExW reports (the extended record).
struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 0;  // 2: the NT platform
  std::wstring servicePack;
};
inline constexpr std::uint32_t kPlatformNt = 2;

// COLORREF layout: red in the low byte.
constexpr std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

// ---- one interface per concern ---------------------------------------------
// The time seam: every pause the programs make between two steps (10, 50, 100
// or 200 ms, a service's wait hint) goes through SleepMs, so that the tests
// record the pauses instead of sleeping through them.
class Pause {
 public:
  virtual ~Pause() = default;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// What the program learns about the system and itself.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // GetVersionExW with the extended record; false when the call fails.
  virtual bool QueryVersion(OsVersion& out) = 0;
  // The whole command line of this process (GetCommandLineW).
  virtual std::wstring CommandLineText() = 0;
  // This program's file name (GetModuleFileNameW); empty when it does not fit
  // 1023 characters.
  virtual std::wstring ModulePath() = 0;
  virtual std::wstring WindowsDirectory() = 0;
};

// Messages between the programs' windows.
class WindowMessages {
 public:
  virtual ~WindowMessages() = default;
  // RegisterWindowMessageW: the same name gives the same message in every process.
  virtual std::uint32_t RegisterMessage(std::wstring_view name) = 0;
  // Whether a top-level window with exactly this title exists (any class).
  virtual bool WindowExists(std::wstring_view title) = 0;
  // Posts a message to the top-level window with this title; false when there
  // is none or the post failed.
  virtual bool PostToWindow(std::wstring_view title, std::uint32_t message, std::uintptr_t wParam = 0,
                            std::intptr_t lParam = 0) = 0;
  // Ends this thread's message loop (PostQuitMessage).
  virtual void PostQuit(int exitCode) = 0;
};

// Starting other programs.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // CreateProcessW of `applicationPath` with `commandLine`, no inherited
  // handles, no console window, this process's standard handles in the
  // start-up record; the returned handles are closed at once.
  virtual bool StartProcess(std::wstring_view applicationPath, std::wstring_view commandLine) = 0;
  // ShellExecuteExW with the verb "runas" (the elevation prompt), shown normally.
  virtual bool StartElevated(std::wstring_view file, std::wstring_view parameters, std::wstring_view directory) = 0;
  // CreateProcessW of `applicationPath` (the program's full path, so that no
  // other program is found through a command line with blanks) with
  // `commandLine`, waiting until the process has ended.
  virtual bool RunAndWait(std::wstring_view applicationPath, std::wstring_view commandLine) = 0;
};

// The user's session: screen saver and log-off.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING).
  virtual bool ScreenSaverRunning() = 0;
  // ExitWindowsEx(EWX_LOGOFF, 0xFFFFFFFF): ends the user's session.
  virtual bool LogOff() = 0;
};

// Pauses by the clock of this thread (std::this_thread::sleep_for): for
// objects built without a pause of their own. Stateless.
Pause& ThreadPause();

// Everything above in one object, as the programs' real and simulated sides
// provide it; each user takes only the concern it needs.
class OsServices : public Pause,
                   public SystemInfo,
                   public WindowMessages,
                   public ProcessStarter,
                   public SessionControl {};

// The timers of one window (SetTimer/KillTimer on its handle).
class TimerHost {
 public:
  virtual ~TimerHost() = default;
  virtual void StartTimer(std::uintptr_t id, std::uint32_t intervalMs) = 0;
  virtual void StopTimer(std::uintptr_t id) = 0;
};

}  // namespace tessaron::win
