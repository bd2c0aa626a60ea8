// The installer's custom action that ends a running Tessaron.exe before its
// files are removed or replaced: the registered close message to each window
// titled "Tessaron", as Brimlet -CLOSE sends it, then a bounded wait for those
// processes to exit, so the uninstall finds the program file free. Only
// windows whose process runs a file named Tessaron.exe are asked: a folder
// window or another program may carry the same title.
//
// It lives in the package's Binary table and is never installed. It always
// reports success: a tool that does not end in time only leaves a file in
// use, which Windows Installer handles itself (replace at restart).
#include <windows.h>

#include <msiquery.h>

#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "tessaron/windows/names.h"

namespace {

constexpr DWORD kWaitForExitMs = 10000;

struct RunningTool {
  HWND window;
  HANDLE process;
};

// True when the process runs a file named Tessaron.exe (in any folder, in
// any case).
bool RunsToolFile(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD size = DWORD(std::size(path));
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return false;
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  return _wcsicmp(name, std::wstring(tessaron::win::kToolFileName).c_str()) == 0;
}

BOOL CALLBACK CollectTool(HWND window, LPARAM context) {
  auto& found = *reinterpret_cast<std::vector<RunningTool>*>(context);
  wchar_t title[64];
  const int length = GetWindowTextW(window, title, int(std::size(title)));
  if (std::wstring_view(title, std::size_t(length > 0 ? length : 0)) != tessaron::win::kToolWindowTitle) {
    return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return TRUE;
  if (!RunsToolFile(process) || found.size() >= MAXIMUM_WAIT_OBJECTS) {
    CloseHandle(process);
    return TRUE;
  }
  found.push_back({window, process});
  return TRUE;
}

// A line in the installer's log (msiexec /l*v).
void Log(MSIHANDLE install, const std::wstring& text) {
  MSIHANDLE record = MsiCreateRecord(0);
  if (!record) return;
  MsiRecordSetStringW(record, 0, text.c_str());
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CloseRunningTool(MSIHANDLE install) {
  const UINT closeMessage = RegisterWindowMessageW(std::wstring(tessaron::win::kSelfCloseMessageName).c_str());
  std::vector<RunningTool> found;
  EnumWindows(&CollectTool, reinterpret_cast<LPARAM>(&found));

  std::vector<HANDLE> processes;
  for (const RunningTool& tool : found) {
    PostMessageW(tool.window, closeMessage, 0, 0);
    processes.push_back(tool.process);
  }
  DWORD waited = WAIT_OBJECT_0;
  if (!processes.empty()) {
    waited = WaitForMultipleObjects(DWORD(processes.size()), processes.data(), TRUE, kWaitForExitMs);
  }
  for (HANDLE process : processes) CloseHandle(process);

  Log(install, L"CloseRunningTool: asked " + std::to_wstring(found.size()) + L" running Tessaron to end; " +
                   (waited == WAIT_TIMEOUT ? L"not all ended in time" : L"all ended"));
  return ERROR_SUCCESS;
}
