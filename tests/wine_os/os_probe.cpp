// Starts a program that is not there, both ways the tool starts programs
// (left running, and waited for), and prints what they answered and what the
// log says:
//   start-missing yes|no, run-missing yes|no, then log <text> for each line.
#include <windows.h>

#include <string>

#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/platform/win32_os.h"

#include "../wine_support/probe_output.h"

int wmain() {
  using namespace tessaron::win;
  ForgetProbeLog();
  OpenToolLog();
  Win32OsServices os;
  const std::wstring missing = L"C:\\windows\\system32\\no-such-program.exe";
  const std::wstring line = L"\"" + missing + L"\"";
  PrintLine(std::wstring(L"start-missing ") + (os.StartProcess(missing, line) ? L"yes" : L"no"));
  PrintLine(std::wstring(L"run-missing ") + (os.RunAndWait(missing, line) ? L"yes" : L"no"));
  PrintProbeLog();
  return 0;
}
