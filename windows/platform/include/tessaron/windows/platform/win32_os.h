// The OS services on Windows.
#pragma once

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

// Each method wraps one Win32 call or a short sequence of them. The process starts, the elevated
// start and the log-off log their failure through LogFailure and return false.
class Win32OsServices : public OsServices {
 public:
  bool QueryVersion(OsVersion& out) override;
  std::wstring CommandLineText() override;
  std::wstring ModulePath() override;
  std::wstring WindowsDirectory() override;
  std::uint32_t RegisterMessage(std::wstring_view name) override;
  // Windows are found through FindPeerWindow, so the tool's own title also needs a matching class
  // and process image, not just the title.
  bool WindowExists(std::wstring_view title) override;
  bool PostToWindow(std::wstring_view title, std::uint32_t message, std::uintptr_t wParam,
                    std::intptr_t lParam) override;
  void PostQuit(int exitCode) override;
  bool StartProcess(std::wstring_view applicationPath, std::wstring_view commandLine) override;
  bool StartElevated(std::wstring_view file, std::wstring_view parameters, std::wstring_view directory) override;
  bool RunAndWait(std::wstring_view applicationPath, std::wstring_view commandLine) override;
  bool ScreenSaverRunning() override;
  bool LogOff() override;
  void SleepMs(std::uint32_t ms) override;
};

}  // namespace tessaron::win
