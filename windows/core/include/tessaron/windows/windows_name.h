// The Windows version as the tool names it, and the start-up rules that
// depend only on texts: the name decides which entries the tool offers.
#pragma once

#include <string>
#include <string_view>

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

// The four texts GetVersionExW gives the tool: "major.minor", the build
// number, the service-pack text and a name such as "Windows 7".
struct WindowsName {
  std::wstring version;
  std::wstring build;
  std::wstring servicePack;
  std::wstring name;
};

// The name for a version record: "Windows" + " 2000"/" XP"/" 2003"/" NT"
// (NT platform, major 5), " 7"/" 8"/" NT" (major 6), " NT" (other majors);
// off the NT platform " 95"[" OSR2"], " 98"[" SE"], " ME" (major 4), else nothing.
WindowsName NameWindows(const OsVersion& v);
// As NameWindows for what the system reports; all texts empty when the call fails.
WindowsName GetWindowsName(SystemInfo& system);

bool IsWindows7or8(std::wstring_view name);
bool IsWindows8(std::wstring_view name);

// What the command line asks of the main dialog's visibility: the last word
// of its arguments (after the last blank; the program's own name never
// counts), in any case, "-N" shows and "-S" keeps it in the
// tray. Any other word shows it too: a start by hand must not look like a
// start that did nothing.
bool CommandLineShows(std::wstring_view commandLine);

}  // namespace tessaron::win
