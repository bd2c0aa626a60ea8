/*
 * Implements OsServices with direct Win32 calls. Peer windows are found through FindPeerWindow, so
 * the tool's title is matched together with its class and image. Failures of process starts, the
 * elevated start and log-off go to the tool log. Started processes are never tracked: their
 * handles are closed, and only RunAndWait waits for its process to exit first.
 */
#include "tessaron/windows/platform/win32_os.h"

#include <windows.h>
#include <shellapi.h>

#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/platform/win32_peers.h"

namespace tessaron::win {

bool Win32OsServices::QueryVersion(OsVersion& out) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // Passing the extended record, sized by dwOSVersionInfoSize, also fills the service-pack text
  // copied below.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return false;
  out = {v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber, v.dwPlatformId, v.szCSDVersion};
  return true;
}

std::wstring Win32OsServices::CommandLineText() { return GetCommandLineW(); }

std::wstring Win32OsServices::ModulePath() {
  wchar_t path[1024];
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // A result of 1024 means the path was cut off, so an empty path is returned instead.
  if (n == 0 || n >= 1024) return {};
  return std::wstring(path, n);
}

std::wstring Win32OsServices::WindowsDirectory() {
  wchar_t dir[MAX_PATH + 1];
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
  // On success n excludes the terminator, so a value above MAX_PATH is the size that was needed.
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(dir, n);
}

std::uint32_t Win32OsServices::RegisterMessage(std::wstring_view name) {
  return RegisterWindowMessageW(std::wstring(name).c_str());
}

bool Win32OsServices::WindowExists(std::wstring_view title) { return FindPeerWindow(title) != nullptr; }

bool Win32OsServices::PostToWindow(std::wstring_view title, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
  HWND window = FindPeerWindow(title);
  // False when no such window exists or the post fails. The post does not wait for the message to
  // be handled.
  return window && PostMessageW(window, message, wParam, lParam);
}

void Win32OsServices::PostQuit(int exitCode) { PostQuitMessage(exitCode); }

bool Win32OsServices::StartProcess(std::wstring_view applicationPath, std::wstring_view commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const std::wstring app(applicationPath);
  std::wstring cmd(commandLine);  // CreateProcessW may write into it
  // CREATE_NO_WINDOW gives the child no console window. Its handles close right away, so the
  // process is not followed.
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    LogFailure(L"CreateProcessW " + app, GetLastError());
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool Win32OsServices::StartElevated(std::wstring_view file, std::wstring_view parameters,
                                    std::wstring_view directory) {
  const std::wstring f(file), p(parameters), d(directory);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = 0;
  sei.hwnd = nullptr;
  // The runas verb asks for elevation. With fMask at 0, no process handle is returned.
  sei.lpVerb = L"runas";
  sei.lpFile = f.c_str();
  sei.lpParameters = p.c_str();
  sei.lpDirectory = d.c_str();
  sei.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&sei)) return true;
  LogFailure(L"ShellExecuteExW runas " + f, GetLastError());
  return false;
}

bool Win32OsServices::RunAndWait(std::wstring_view applicationPath, std::wstring_view commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring app(applicationPath);
  std::wstring cmd(commandLine);
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    LogFailure(L"CreateProcessW " + app, GetLastError());
    return false;
  }
  // Waits with no time limit. The exit code is not read, so true means only that the process
  // started.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool Win32OsServices::ScreenSaverRunning() {
  BOOL running = FALSE;
  // A failed query counts as no screen saver running.
  if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return false;
  return running != FALSE;
}

bool Win32OsServices::LogOff() {
  // Logs off the current user without EWX_FORCE.
  if (ExitWindowsEx(EWX_LOGOFF, 0xFFFFFFFF)) return true;
  LogFailure(L"ExitWindowsEx", GetLastError());
  return false;
}

void Win32OsServices::SleepMs(std::uint32_t ms) { Sleep(ms); }

}  // namespace tessaron::win
