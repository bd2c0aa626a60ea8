// Drives the real Tessaron.exe from inside the wine rig's guest, in ONE wine
// process: under software emulation every wine start costs seconds, so the
// steps of a run are read from a script instead of one program per look.
// Every output line starts with the guest's uptime (read from /proc/uptime
// through wine's Z: drive), the clock the guest's shell and log use too.
//
//   rig_driver.exe SCRIPT      one command per line (UTF-8), "#" starts a comment
//
// Commands (titles and texts may not contain spaces; ids are numbers; a title
// "CAPTION#ID" names the window of that caption that has control ID):
//   wait-window TITLE SECS            a top-level window with that title exists
//   wait-gone TITLE SECS              no such window
//   wait-text TITLE ID TEXT SECS      the control shows TEXT; every text seen on the
//                                     way is printed ("text ...")
//   wait-visible TITLE SECS           the window is visible
//   text TITLE ID                     prints "text TITLE ID <text>"
//   enabled TITLE ID                  prints "enabled TITLE ID 0|1"
//   click TITLE ID                    posts BN_CLICKED from the button
//   mouse-click TITLE ID              a left click on the control (a SysLink notifies itself)
//   key TITLE VK                      WM_KEYDOWN/WM_KEYUP of VK to the window
//   click-at TITLE X Y                a left click at client coordinates
//   rect TITLE                        prints "rect TITLE left top right bottom" (screen)
//   request NAME SECS                 asks the guest's shell to do NAME (a file
//                                     /run/rig/req-NAME) and waits for /run/rig/done-NAME
//   sleep MS
//   make-window                       creates and destroys a window of its own (brings the
//                                     desktop and the display driver up)
//   wait-desktop SECS                 the desktop's explorer has loaded its display driver
//                                     (prints "desktop <driver>"); touches no window, so it
//                                     starts no explorer of its own
//                                     (when wait-desktop or make-window fails, the script
//                                     ends there: everything after it needs the desktop)
//   mark TEXT                         prints "mark TEXT"
//   wait-frame rx|tx HEX COUNT SECS   the frame gadget's log (/run/frame.log) holds COUNT
//                                     reports received (rx) or sent (tx) that begin with HEX:
//                                     paces the user by what the frame has seen
// Results: "ok <command...>" or "FAIL <command...>: <what was seen>"; the exit
// code is the number of failures (at most 100).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../wine_support/probe_output.h"

namespace {

std::wstring Widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

// The guest's uptime in seconds, as the shell's `cut -d' ' -f1 /proc/uptime`.
std::wstring Uptime() {
  std::ifstream f("Z:\\proc\\uptime");
  std::string first;
  if (!(f >> first)) {
    wchar_t t[32];
    std::swprintf(t, 32, L"tick%.2f", double(GetTickCount64()) / 1000.0);
    return t;
  }
  return Widen(first);
}

void Say(const std::wstring& line) { PrintLine(Uptime() + L" " + line); }

// "TITLE" or "TITLE#ID": the first top-level window with that title (that has
// a control ID), so that two dialogs of one caption can be told apart.
HWND Find(const std::wstring& title) {
  const auto hash = title.find(L'#');
  if (hash == std::wstring::npos) return FindWindowW(nullptr, title.c_str());
  const std::wstring caption = title.substr(0, hash);
  const int id = _wtoi(title.c_str() + hash + 1);
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, nullptr, caption.c_str())) != nullptr;) {
    if (GetDlgItem(w, id)) return w;
  }
  return nullptr;
}

std::wstring TextOf(HWND window, int id) {
  wchar_t text[512] = L"";
  GetDlgItemTextW(window, id, text, 512);
  return text;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls `test` every 50 ms until it holds or `secs` pass.
template <typename F>
bool Within(double secs, F test) {
  const ULONGLONG end = GetTickCount64() + ULONGLONG(secs * 1000);
  for (;;) {
    if (test()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
}

// The display driver the desktop's explorer loaded, as it tells its windows'
// processes (a volatile key per desktop under Control\Video), or "" before
// that; `error` gets the reason it gave when it loaded none.
std::wstring DesktopDriver(std::wstring& error) {
  HKEY video = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Video", 0, KEY_READ, &video) !=
      ERROR_SUCCESS)
    return L"";
  std::wstring driver;
  wchar_t sub[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(video, i, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring key = std::wstring(sub) + L"\\0000";
    wchar_t value[256];
    DWORD size = sizeof value;
    if (RegGetValueW(video, key.c_str(), L"GraphicsDriver", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      driver = value;
      break;
    }
    size = sizeof value;
    if (RegGetValueW(video, key.c_str(), L"DriverError", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
      error = value;
  }
  RegCloseKey(video);
  return driver;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::ifstream script(argv[1], std::ios::binary);
  if (!script) {
    Say(L"FAIL cannot read the script");
    return 100;
  }
  int failures = 0;
  std::string raw;
  while (std::getline(script, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    const std::wstring line = Widen(raw);
    std::wistringstream in(line);
    std::wstring cmd, title;
    in >> cmd;
    bool ok = true;
    std::wstring seen;
    if (cmd == L"sleep") {
      int ms = 0;
      in >> ms;
      Sleep(DWORD(ms));
    } else if (cmd == L"make-window") {
      HWND own = CreateWindowW(L"STATIC", L"rig-warm-up", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
      ok = own != nullptr;
      if (own) DestroyWindow(own);
    } else if (cmd == L"wait-desktop") {
      double secs = 60;
      in >> secs;
      std::wstring driver, error;
      ok = Within(secs, [&] { return !(driver = DesktopDriver(error)).empty() || !error.empty(); }) && !driver.empty();
      if (ok) Say(L"desktop " + driver);
      seen = error.empty() ? L"no display driver loaded yet" : error;
    } else if (cmd == L"wait-frame") {
      std::wstring way, hex;
      int count = 1;
      double secs = 60;
      in >> way >> hex >> count >> secs;
      const std::string want = std::string(way.begin(), way.end()) + " ";
      const std::string prefix(hex.begin(), hex.end());
      int seen_count = 0;
      ok = Within(secs, [&] {
        std::ifstream log("Z:\\run\\frame.log");
        std::string entry;
        seen_count = 0;
        while (std::getline(log, entry)) {
          std::istringstream fields(entry);
          std::string kind, at, bytes;
          fields >> kind >> at >> bytes;
          if (kind + " " == want && bytes.compare(0, prefix.size(), prefix) == 0) ++seen_count;
        }
        return seen_count >= count;
      });
      if (!ok) seen = std::to_wstring(seen_count) + L" seen";
    } else if (cmd == L"mark") {
      std::wstring rest;
      std::getline(in, rest);
      Say(L"mark" + rest);
      continue;
    } else if (cmd == L"request") {
      std::wstring name;
      double secs = 60;
      in >> name >> secs;
      const std::wstring done = L"Z:\\run\\rig\\done-" + name;
      DeleteFileW(done.c_str());
      HANDLE h = CreateFileW((L"Z:\\run\\rig\\req-" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        ok = false;
        seen = L"cannot create the request file";
      } else {
        CloseHandle(h);
        ok = Within(secs, [&] { return FileExists(done); });
        if (!ok) seen = L"the shell did not answer";
      }
    } else {
      in >> title;
      HWND w = nullptr;
      if (cmd == L"wait-window" || cmd == L"wait-gone" || cmd == L"wait-visible") {
        double secs = 30;
        in >> secs;
        if (cmd == L"wait-window") ok = Within(secs, [&] { return Find(title) != nullptr; });
        if (cmd == L"wait-gone") ok = Within(secs, [&] { return Find(title) == nullptr; });
        if (cmd == L"wait-visible") ok = Within(secs, [&] { HWND v = Find(title); return v && IsWindowVisible(v); });
      } else if (!(w = Find(title))) {
        ok = false;
        seen = L"no window titled " + title;
      } else if (cmd == L"wait-text") {
        int id = 0;
        std::wstring want;
        double secs = 30;
        in >> id >> want >> secs;
        std::wstring last = L"\x1";
        ok = Within(secs, [&] {
          HWND now = Find(title);
          const std::wstring t = now ? TextOf(now, id) : L"<no window>";
          if (t != last) {
            Say(L"text " + title + L" " + std::to_wstring(id) + L" " + t);
            last = t;
          }
          return t == want;
        });
        if (!ok) seen = L"last text " + last;
      } else if (cmd == L"text" || cmd == L"enabled") {
        int id = 0;
        in >> id;
        HWND item = GetDlgItem(w, id);
        if (!item) {
          ok = false;
          seen = L"no control " + std::to_wstring(id);
        } else if (cmd == L"text") {
          Say(L"text " + title + L" " + std::to_wstring(id) + L" " + TextOf(w, id));
          continue;
        } else {
          Say(L"enabled " + title + L" " + std::to_wstring(id) + L" " + (IsWindowEnabled(item) ? L"1" : L"0"));
          continue;
        }
      } else if (cmd == L"click" || cmd == L"mouse-click") {
        int id = 0;
        in >> id;
        HWND item = GetDlgItem(w, id);
        if (!item) {
          ok = false;
          seen = L"no control " + std::to_wstring(id);
        } else if (cmd == L"click") {
          ok = PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item));
        } else {
          const LPARAM at = MAKELPARAM(6, 6);
          PostMessageW(item, WM_LBUTTONDOWN, MK_LBUTTON, at);
          ok = PostMessageW(item, WM_LBUTTONUP, 0, at);
        }
      } else if (cmd == L"key") {
        unsigned vk = 0;
        in >> vk;
        PostMessageW(w, WM_KEYDOWN, vk, 1);
        ok = PostMessageW(w, WM_KEYUP, vk, LPARAM(0xC0000001));
      } else if (cmd == L"click-at") {
        int x = 0, y = 0;
        in >> x >> y;
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ok = PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
      } else if (cmd == L"rect") {
        RECT r{};
        GetWindowRect(w, &r);
        Say(L"rect " + title + L" " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
            std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom));
        continue;
      } else {
        ok = false;
        seen = L"unknown command";
      }
    }
    if (ok) {
      Say(L"ok " + line);
    } else {
      ++failures;
      Say(L"FAIL " + line + (seen.empty() ? L"" : L": " + seen));
      if (cmd == L"wait-desktop" || cmd == L"make-window") break;
    }
  }
  Say(L"end " + std::to_wstring(failures) + L" failed");
  return failures > 100 ? 100 : failures;
}
