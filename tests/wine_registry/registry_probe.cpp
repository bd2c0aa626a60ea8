// Drives the real registry store from the command line, so the smoke test can
// check its effects from outside with `wine reg`. Commands run in order:
//   read-dword <key> <name> <default>     prints the number read
//   read-string <key> <name> <default>    prints the text read (UTF-8)
//   write-dword <key> <name> <value>
//   write-string <key> <name> <text>
//   write-volatile <key> <name> <text>
//   delete-run                            deletes the two obsolete Run values
//   delete-value <key> <name>
//   print-log                             prints what the store logged: log <text>
// Keys are under HKEY_CURRENT_USER. Exit code 2 for a malformed command line,
// 1 when a write failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/platform/win32_registry.h"

#include "../wine_support/probe_output.h"

int wmain(int argc, wchar_t** argv) {
  using tessaron::win::RegRoot;
  ForgetProbeLog();
  tessaron::win::OpenToolLog();
  tessaron::win::Win32RegistryStore store;
  const RegRoot hkcu = RegRoot::CurrentUser;
  int rc = 0;
  for (int i = 1; i < argc;) {
    const std::wstring cmd = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) {
        PrintLine(L"missing arguments for " + cmd);
        std::exit(2);
      }
    };
    if (cmd == L"delete-run") {
      tessaron::win::DeleteObsoleteRunValues(store);
      i += 1;
    } else if (cmd == L"print-log") {
      PrintProbeLog();
      i += 1;
    } else if (cmd == L"delete-value") {
      need(2);
      store.DeleteRegValue(hkcu, argv[i + 1], argv[i + 2]);
      i += 3;
    } else if (cmd == L"read-dword") {
      need(3);
      const auto def = std::uint32_t(std::wcstoul(argv[i + 3], nullptr, 0));
      PrintLine(std::to_wstring(store.ReadRegDword(hkcu, argv[i + 1], argv[i + 2], def)));
      i += 4;
    } else if (cmd == L"read-string") {
      need(3);
      PrintLine(store.ReadRegString(hkcu, argv[i + 1], argv[i + 2], argv[i + 3]));
      i += 4;
    } else if (cmd == L"write-dword") {
      need(3);
      if (!store.WriteRegDword(hkcu, argv[i + 1], argv[i + 2], std::uint32_t(std::wcstoul(argv[i + 3], nullptr, 0))))
        rc = 1;
      i += 4;
    } else if (cmd == L"write-string") {
      need(3);
      if (!store.WriteRegString(hkcu, argv[i + 1], argv[i + 2], argv[i + 3])) rc = 1;
      i += 4;
    } else if (cmd == L"write-volatile") {
      need(3);
      if (!store.WriteRegVolatileString(hkcu, argv[i + 1], argv[i + 2], argv[i + 3])) rc = 1;
      i += 4;
    } else {
      PrintLine(L"unknown command " + cmd);
      return 2;
    }
  }
  return rc;
}
