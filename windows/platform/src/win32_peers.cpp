/*
 * Finds the running tool's window from outside its process. Every top-level window with the tool's
 * title is checked by class name and by the image its process runs. Any other title is looked up
 * by that title alone.
 */
#include "tessaron/windows/platform/win32_peers.h"

#include <string>

#include "tessaron/windows/names.h"
#include "tessaron/windows/peer_window.h"

namespace tessaron::win {

namespace {
std::wstring ImageOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Limited query rights are granted even on an elevated process.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  wchar_t path[MAX_PATH * 2];
  DWORD size = DWORD(std::size(path));
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  CloseHandle(process);
  // size then holds the path's length without the terminator. Any failure gives an empty image.
  return ok ? std::wstring(path, size) : std::wstring();
}
}  // namespace

HWND FindToolWindow(std::wstring_view ownImage) {
  const std::wstring title(kToolWindowTitle);
  // Walks each top-level window of that title in turn and stops at the first one that IsToolWindow
  // accepts.
  for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); w;
       w = FindWindowExW(nullptr, w, nullptr, title.c_str())) {
    wchar_t className[64] = {};
    GetClassNameW(w, className, int(std::size(className)));
    if (IsToolWindow(className, ImageOf(w), ownImage)) return w;
  }
  return nullptr;
}

HWND FindPeerWindow(std::wstring_view title) {
  // Called without ownImage, so the empty default is passed on.
  if (title == kToolWindowTitle) return FindToolWindow();
  return FindWindowW(nullptr, std::wstring(title).c_str());
}

}  // namespace tessaron::win
