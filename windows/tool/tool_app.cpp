#include "tool_app.h"

#include <commctrl.h>

#include "main_dlg.h"
#include "tessaron/windows/names.h"
#include "tessaron/windows/peer_window.h"
#include "tessaron/windows/platform/win32_dll.h"
#include "tessaron/windows/platform/win32_hid.h"
#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/platform/win32_os.h"
#include "tessaron/windows/platform/win32_peers.h"
#include "tessaron/windows/platform/win32_registry.h"
#include "tessaron/windows/platform/win32_services.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

namespace {

// The session's single-instance mutex. A later start shows the running tool
// (brought to the front) and ends; one that finds the mutex taken but no
// window yet waits a few seconds for the first start's window.
class SingleInstance {
 public:
  SingleInstance() {
    mutex_ = CreateMutexW(nullptr, FALSE, std::wstring(win::kToolMutexName).c_str());
    const DWORD error = GetLastError();
    // An elevated first instance's mutex is out of a normal start's reach.
    taken_ = (mutex_ && error == ERROR_ALREADY_EXISTS) || (!mutex_ && error == ERROR_ACCESS_DENIED);
    if (!mutex_ && !taken_) failure_ = error;
  }
  ~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
  }
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another instance runs (or starts): it was shown.
  bool First() {
    HWND running = win::FindToolWindow();
    for (int i = 0; taken_ && !running && i < 50; ++i) {
      Sleep(100);
      running = win::FindToolWindow();
    }
    if (!running) {
      if (!taken_) return true;
      if (win::OpenToolLog()) win::LogLine(L"second start, the first has no window yet: " + std::wstring(GetCommandLineW()));
      return false;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    // This start holds the right to the foreground: hand it on.
    if (!AllowSetForegroundWindow(pid) && win::OpenToolLog()) win::LogFailure(L"AllowSetForegroundWindow", GetLastError());
    DWORD_PTR ignored = 0;
    const bool shown =
        SendMessageTimeoutW(running, win::tool::kShowRequest, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    if (win::OpenToolLog()) {
      if (!shown) win::LogFailure(L"SendMessageTimeoutW(show request)", GetLastError());
      win::LogLine(L"second start, shown the running instance: " + std::wstring(GetCommandLineW()));
    }
    return false;
  }
  DWORD Failure() const { return failure_; }

 private:
  HANDLE mutex_ = nullptr;
  bool taken_ = false;
  DWORD failure_ = 0;
};

}  // namespace

int CVelmiraToolMenuApp::InitInstance() {
  win::RestrictDllSearch();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // The version link is a SysLink control, which the Win95 set leaves out.
  INITCOMMONCONTROLSEX link{sizeof link, ICC_LINK_CLASS};
  InitCommonControlsEx(&link);

  // One instance per session: the mutex settles two starts at the same moment.
  SingleInstance instance;
  if (!instance.First()) return 0;

  win::OpenToolLog();
  win::LogLine(L"start " + std::wstring(GetCommandLineW()));
  if (instance.Failure()) win::LogFailure(L"CreateMutexW", instance.Failure());
  win::Win32HidSystem hid;
  win::Win32RegistryStore registry;
  win::Win32OsServices os;
  win::Win32ServiceControl services;
  CVelmiraToolMenuDlg dialog(hid, registry, os, services);
  dialog.DoModal();
  win::LogLine(L"end");
  return 0;
}

}  // namespace tessaron::tool
