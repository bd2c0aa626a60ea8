// DLLs from the system folder only: a DLL of a system name beside the .exe
// (a Downloads folder) must never be loaded in its place.
#pragma once

#include <windows.h>

namespace tessaron::win {

// At start: later loads search the system folder only, where the system
// offers that (SetDefaultDllDirectories; Windows 7 with KB2533623 and later).
void RestrictDllSearch();
// Loads a system DLL by name from the system folder, by its full path where
// LOAD_LIBRARY_SEARCH_SYSTEM32 is not understood. Failures are logged.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace tessaron::win
