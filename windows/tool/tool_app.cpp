/*
 * Starts the tool: it limits the DLL search path, registers the common control classes, lets only
 * the first start in a session go on, and then runs the main dialog modally over the real HID,
 * registry, OS and service objects. A SingleInstance local holds the named mutex for the rest of
 * InitInstance, so later starts find it for as long as the dialog is open. Its First loop asks
 * SingleInstanceCheck what each look for a running tool window means. It then either goes on,
 * waits and looks again, or passes the running window to ShowRunningTool through ShowCalls and
 * ends this start.
 */
#include "tool_app.h"

#include <commctrl.h>

#include <iterator>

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

// The session's single-instance mutex; SingleInstanceCheck decides what a
// start does with it and with the window it finds.
class SingleInstance {
 public:
  // The outcome is sorted by the last error. A handle with ERROR_ALREADY_EXISTS means another
  // start made the mutex first. No handle with ERROR_ACCESS_DENIED means the mutex exists under
  // other rights. Any other missing handle is a plain failure.
  SingleInstance() {
    mutex_ = CreateMutexW(nullptr, FALSE, std::wstring(win::kToolMutexName).c_str());
    // This is read at once, before any later call can overwrite the thread's last error.
    const DWORD error = GetLastError();
    using M = win::SingleInstanceCheck::Mutex;
    result_ = mutex_ ? (error == ERROR_ALREADY_EXISTS ? M::AlreadyExists : M::Created)
                     : (error == ERROR_ACCESS_DENIED ? M::AccessDenied : M::Failed);
    // Only a plain failure keeps its error code, so Failure() stays zero for the other three
    // outcomes.
    if (result_ == M::Failed) failure_ = error;
  }
  // The handle lives until InitInstance returns, so the mutex exists for later starts while the
  // main dialog runs.
  ~SingleInstance() {
    if (mutex_) CloseHandle(mutex_);
  }
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another instance runs (or starts): it was shown.
  bool First() {
    using S = win::SingleInstanceCheck::Step;
    win::SingleInstanceCheck check(result_);
    // A renamed copy looks for its own image name too.
    wchar_t own[MAX_PATH * 2] = {};
    const DWORD ownLength = GetModuleFileNameW(nullptr, own, DWORD(std::size(own)));
    // A path that fills the whole buffer may be cut off, so the view is left empty rather than
    // naming a truncated image.
    const std::wstring_view ownImage(own, ownLength < std::size(own) ? ownLength : 0);
    // Each step either returns or sleeps kLookMs and looks again for the running window.
    for (;;) {
      const HWND running = win::FindToolWindow(ownImage);
      switch (check.Look(running != nullptr)) {
        case S::RunFirst: return true;
        case S::LookAgain: Sleep(win::SingleInstanceCheck::kLookMs); continue;
        case S::EndNoWindow:
          if (win::OpenToolLog()) {
            win::LogLine(L"second start, the first has no window yet: " + std::wstring(GetCommandLineW()));
          }
          return false;
        case S::ShowRunning: Show(running); return false;
      }
    }
  }
  DWORD Failure() const { return failure_; }

 private:
  // The Win32 side of ShowRunningTool.
  class ShowCalls : public win::PeerShowCalls {
   public:
    explicit ShowCalls(HWND running) : running_(running) {}
    // Lets the running process take the foreground. On failure the error goes back to
    // ShowRunningTool for its log.
    bool AllowForeground(std::uint32_t processId, std::uint32_t& error) override {
      if (AllowSetForegroundWindow(processId)) return true;
      error = GetLastError();
      return false;
    }
    bool SendShowRequest(std::uint32_t& error) override {
      DWORD_PTR ignored = 0;
      // SMTO_ABORTIFHUNG with a 5000 ms limit keeps a hung first instance from blocking this start
      // indefinitely. The message's own result is not used.
      if (SendMessageTimeoutW(running_, win::tool::kShowRequest, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored)) return true;
      error = GetLastError();
      return false;
    }
    bool PostShowRequest(std::uint32_t& error) override {
      // The posted form does not wait for the running instance at all.
      if (PostMessageW(running_, win::tool::kShowRequest, 0, 0)) return true;
      error = GetLastError();
      return false;
    }
    void LogFailure(std::wstring_view call, std::uint32_t error) override {
      if (win::OpenToolLog()) win::LogFailure(call, error);
    }

   private:
    HWND running_;
  };

  // The process id of the window's thread is what AllowForeground receives. ShowRunningTool picks
  // among the calls and reports whether the request was taken, and that outcome is logged with
  // this start's command line.
  static void Show(HWND running) {
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    ShowCalls calls(running);
    const bool taken = win::ShowRunningTool(calls, pid);
    if (win::OpenToolLog()) {
      win::LogLine((taken ? L"second start, shown the running instance: "
                          : L"second start, the running instance could not be asked to show itself: ") +
                   std::wstring(GetCommandLineW()));
    }
  }

  HANDLE mutex_ = nullptr;
  win::SingleInstanceCheck::Mutex result_ = win::SingleInstanceCheck::Mutex::Failed;
  DWORD failure_ = 0;
};

}  // namespace

// The DLL search is restricted first, before the control classes and services are set up.
int CVelmiraToolMenuApp::InitInstance() {
  win::RestrictDllSearch();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // The version link is a SysLink control, which the Win95 set leaves out.
  INITCOMMONCONTROLSEX link{sizeof link, ICC_LINK_CLASS};
  InitCommonControlsEx(&link);

  // One instance per session: the mutex settles two starts at the same moment.
  SingleInstance instance;
  // A second start returns here, before it writes a start line or makes any service object.
  if (!instance.First()) return 0;

  win::OpenToolLog();
  win::LogLine(L"start " + std::wstring(GetCommandLineW()));
  // A mutex failure does not stop the start; it is only logged, once the log is open.
  if (instance.Failure()) win::LogFailure(L"CreateMutexW", instance.Failure());
  win::Win32HidSystem hid;
  win::Win32RegistryStore registry;
  win::Win32OsServices os;
  win::Win32ServiceControl services;
  // The dialog borrows the four service objects. They are locals declared before it, so they
  // outlive it.
  CVelmiraToolMenuDlg dialog(hid, registry, os, services);
  dialog.DoModal();
  win::LogLine(L"end");
  return 0;
}

}  // namespace tessaron::tool
