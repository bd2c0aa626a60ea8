#include "tessaron/windows/platform/win32_dll.h"

#include <string>

#include "tessaron/windows/platform/win32_log.h"

namespace tessaron::win {

void RestrictDllSearch() {
  // Looked up, not imported: a Windows 7 without the update lacks it, and an
  // import would keep the program from starting at all.
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (!set) {
    SetDllDirectoryW(L"");  // at least the current folder leaves the search
    return;
  }
  if (!set(LOAD_LIBRARY_SEARCH_SYSTEM32)) LogFailure(L"SetDefaultDllDirectories", GetLastError());
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return m;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER) {
    LogFailure(L"LoadLibraryExW", error);
    return nullptr;
  }
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    LogFailure(L"GetSystemDirectoryW", GetLastError());
    return nullptr;
  }
  HMODULE m = LoadLibraryW((std::wstring(dir, n) + L"\\" + name).c_str());
  if (!m) LogFailure(L"LoadLibraryW", GetLastError());
  return m;
}

}  // namespace tessaron::win
