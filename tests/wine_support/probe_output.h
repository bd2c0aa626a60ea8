// Output of the wine probe programs: one UTF-8 line per result on standard
// output, flushed at once so that the smoke scripts see it even if the probe
// is killed.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline void PrintLine(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), n, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The probes log as the tool does, to %LOCALAPPDATA%\Tessaron\tessaron.log;
// these start it afresh and print what it says, one "log <text>" line each
// with the time stamp cut off, so a smoke test can look for a failed call.
inline std::wstring ProbeLogPath() {
  wchar_t base[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(base, n) + L"\\Tessaron\\tessaron.log";
}

inline void ForgetProbeLog() {
  const std::wstring path = ProbeLogPath();
  if (!path.empty()) DeleteFileW(path.c_str());
}

inline void PrintProbeLog() {
  const std::wstring path = ProbeLogPath();
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string all;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) all.append(chunk, got);
  CloseHandle(f);
  constexpr std::size_t kStamp = 24;  // "YYYY-MM-DD HH:MM:SS.mmm "
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kStamp) {
      std::fwrite("log ", 1, 4, stdout);
      std::fwrite(line.data() + kStamp, 1, line.size() - kStamp, stdout);
      std::fputc('\n', stdout);
    }
    at = end + 1;
  }
  std::fflush(stdout);
}
