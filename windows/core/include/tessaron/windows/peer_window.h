// How a program of the family recognises the running tool's window. Peers
// look for the title "Tessaron", but any window may carry it (an Explorer
// window of a folder of that name): the tool's is a dialog of the dialog
// manager's class in a process whose image is Tessaron.exe.
#pragma once

#include <string_view>

namespace tessaron::win {

// The dialog manager's window class.
inline constexpr std::wstring_view kDialogClassName = L"#32770";
// The name of the single-instance mutex, one per session.
inline constexpr std::wstring_view kToolMutexName = L"Local\\Tessaron-55E116BA-single-instance";

// True for a window of class `className` in a process whose image is
// `imagePath` (a full path in either slash, or a bare file name; any case).
bool IsToolWindow(std::wstring_view className, std::wstring_view imagePath);

}  // namespace tessaron::win
