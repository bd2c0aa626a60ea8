/*
 * Builds a WindowsName from the reported version: the "major.minor" text, the build, the service
 * pack and a name picked from the platform, major and minor numbers. GetWindowsName returns an
 * empty WindowsName when the version query fails.
 */
#include "tessaron/windows/windows_name.h"

#include "tessaron/windows/launcher.h"

namespace tessaron::win {

WindowsName NameWindows(const OsVersion& v) {
  WindowsName out;
  out.version = std::to_wstring(v.major) + L"." + std::to_wstring(v.minor);
  out.build = std::to_wstring(v.build);
  out.servicePack = v.servicePack;
  out.name = L"Windows";
  if (v.platformId == kPlatformNt) {
    if (v.major == 5) {
      // On the NT platform, major 5 with minor 0, 1 or 2 gives 2000, XP or 2003, and any other
      // minor gives " NT". For example, 5.1 becomes "Windows XP".
      out.name += v.minor == 0 ? L" 2000" : v.minor == 1 ? L" XP" : v.minor == 2 ? L" 2003" : L" NT";
    } else if (v.major == 6) {
      out.name += v.minor == 1 ? L" 7" : v.minor == 2 ? L" 8" : L" NT";
    } else {
      out.name += L" NT";
    }
  } else if (v.major == 4) {
    // Only the low 16 bits of the build are compared. For 4.0, a low part of 1111 or more adds "
    // OSR2".
    const std::uint32_t low = v.build & 0xFFFF;
    if (v.minor == 0) {
      out.name += L" 95";
      if (low >= 1111) out.name += L" OSR2";
    } else if (v.minor == 10) {
      out.name += L" 98";
      if (low >= 2222) out.name += L" SE";
    } else if (v.minor == 90) {
      out.name += L" ME";
    }
  }
  return out;
}

WindowsName GetWindowsName(SystemInfo& system) {
  OsVersion v;
  if (!system.QueryVersion(v)) return {};
  return NameWindows(v);
}

bool IsWindows7or8(std::wstring_view name) { return name == L"Windows 7" || name == L"Windows 8"; }
bool IsWindows8(std::wstring_view name) { return name == L"Windows 8"; }

bool CommandLineShows(std::wstring_view wholeLine) {
  const std::wstring_view commandLine = ArgumentsOf(wholeLine);
  const auto blank = commandLine.find_last_of(L' ');
  // Only the last space-separated word of the arguments counts, upper-cased, so "-s" and "-S" both
  // give false. An empty argument text gives true.
  const std::wstring last = UpperAscii(blank == std::wstring_view::npos ? commandLine : commandLine.substr(blank + 1));
  return last != L"-S";
}

}  // namespace tessaron::win
