#include "tool_app.h"

#include <commctrl.h>

#include "main_dlg.h"
#include "tessaron/windows/names.h"
#include "tessaron/windows/platform/win32_hid.h"
#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/platform/win32_os.h"
#include "tessaron/windows/platform/win32_registry.h"
#include "tessaron/windows/platform/win32_services.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

int CVelmiraToolMenuApp::InitInstance() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // The version link is a SysLink control, which the Win95 set leaves out.
  INITCOMMONCONTROLSEX link{sizeof link, ICC_LINK_CLASS};
  InitCommonControlsEx(&link);

  // A running instance shows itself; this one ends.
  if (HWND running = FindWindowW(nullptr, std::wstring(win::kToolWindowTitle).c_str())) {
    SendMessageW(running, win::tool::kShowRequest, 0, 0);
    if (win::OpenToolLog()) win::LogLine(L"second start, shown the running instance: " + std::wstring(GetCommandLineW()));
    return 0;
  }

  win::OpenToolLog();
  win::LogLine(L"start " + std::wstring(GetCommandLineW()));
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
