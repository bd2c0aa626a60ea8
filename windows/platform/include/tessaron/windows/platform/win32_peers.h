// Finding the running tool from another process (a second start, Brimlet):
// by its title, class and process image, never by the title alone.
#pragma once

#include <windows.h>

#include <string_view>

namespace tessaron::win {

// The running tool's main window, or nullptr. `ownImage`: the tool's own
// image path, so that a renamed copy recognises its first start (IsToolWindow).
HWND FindToolWindow(std::wstring_view ownImage = {});
// FindToolWindow for the tool's title, FindWindowW by title for any other.
HWND FindPeerWindow(std::wstring_view title);

}  // namespace tessaron::win
