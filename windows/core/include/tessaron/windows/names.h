// The names by which the Windows programs find each other: window titles, the
// registered close message and the tool's file name.
#pragma once

#include <string_view>

namespace tessaron::win {

inline constexpr std::wstring_view kToolWindowTitle = L"Tessaron";
inline constexpr std::wstring_view kLauncherWindowTitle = L"Brimlet";
inline constexpr std::wstring_view kToolFileName = L"Tessaron.exe";
// Posted to the tool's window to make it quit (RegisterWindowMessageW).
inline constexpr std::wstring_view kSelfCloseMessageName =
    L"UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181";

}  // namespace tessaron::win
