// The log of Tessaron for Windows, for a program that has no console:
// %LOCALAPPDATA%\Tessaron\tessaron.log, UTF-8 lines stamped with the local
// time. It holds the start and end of each run and every Win32 call of the
// link, the registry and the service keeper that failed, with its name and
// GetLastError. The file stays small: past 256 KB it moves to
// tessaron.log.old (replacing the one before) and a new one begins.
#pragma once

#include <string_view>

namespace tessaron::win {

inline constexpr unsigned long kLogLimitBytes = 256 * 1024;

// Starts logging for this process (creating the folder). Until then, and
// when it fails, log lines go nowhere. Returns whether the log is open.
bool OpenToolLog();
void LogLine(std::wstring_view text);
// "<call> failed: error <code>".
void LogFailure(std::wstring_view call, unsigned long error);

}  // namespace tessaron::win
