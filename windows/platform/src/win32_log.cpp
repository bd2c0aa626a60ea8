/*
 * Writes the log lines. OpenToolLog sets the path once, and until then LogLine returns without
 * writing. Each line checks the file size, may rotate the file to .old, is stamped with the local
 * time, is converted to UTF-8 and is appended through a handle opened and closed for that line
 * alone.
 */
#include "tessaron/windows/platform/win32_log.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace tessaron::win {

namespace {
// Where this process logs; empty: nowhere. Set once by OpenToolLog.
std::wstring& LogPath() {
  // A function-local static, so the path exists before any caller uses it.
  static std::wstring path;
  return path;
}
}  // namespace

bool OpenToolLog() {
  wchar_t base[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  // A result of MAX_PATH or more is the size that was needed, which means the value did not fit.
  if (n == 0 || n >= MAX_PATH) return false;
  const std::wstring dir = std::wstring(base, n) + L"\\Tessaron";
  // A folder that already exists counts as success.
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  LogPath() = dir + L"\\tessaron.log";
  return true;
}

void LogLine(std::wstring_view text) {
  const std::wstring& path = LogPath();
  if (path.empty()) return;
  // Keep the file bounded: the full one becomes the old one.
  WIN32_FILE_ATTRIBUTE_DATA info{};
  // Checked before every write. If the move fails, lines keep going to the full file.
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) &&
      (info.nFileSizeHigh != 0 || info.nFileSizeLow >= kLogLimitBytes)) {
    MoveFileExW(path.c_str(), (path + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  SYSTEMTIME t{};
  GetLocalTime(&t);
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  const std::wstring line = stamp + std::wstring(text) + L"\r\n";
  // The first call only measures the length. A failed conversion gives size 0 and an empty line.
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), size, nullptr, nullptr);
  // FILE_APPEND_DATA makes every write land at the end, and the share flags let other processes
  // read or append at the same time.
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(f);
}

void LogFailure(std::wstring_view call, unsigned long error) {
  LogLine(std::wstring(call) + L" failed: error " + std::to_wstring(error));
}

}  // namespace tessaron::win
