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
