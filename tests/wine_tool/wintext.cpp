// The wine tests' view of another program's windows, by title and control id
// (FindWindowW, GetDlgItem, GetDlgItemTextW), never by pixels. One command
// per run, one UTF-8 line per result:
//   exists <title>                 1 when a top-level window has this title, else 0
//   visible <title>                1 when it is visible, else 0 (also when absent)
//   count <title>                  how many top-level windows have this title
//   text <title> <id>              the control's text
//   enabled <title> <id>           1 or 0
//   checked <title> <id>           1 or 0
//   click <title> <id>             posts BN_CLICKED from the button (a modal prompt it
//                                  opens does not hold this program): "posted"
//   mouse-click <title> <id>       a left click at the control's top left corner, sent
//                                  as button down and up, so it returns once the
//                                  control has handled both (a SysLink then notifies
//                                  its dialog itself): "clicked"
//   post <title> <message> [w l]   posts a message (a number, or "selfclose") with
//                                  optional wParam and lParam (numbers): "posted"
//   send <title> <message>         sends a message and returns when handled: "handled"
//   keep-window <title> <seconds>  owns a window with that title until it gets
//                                  WM_CLOSE ("closed") or the time is up ("timeout")
// An action answers with its one word only once it is done; otherwise it says
// why not ("no window", "no control", "failed: error N"), so that a script
// can tell an action refused from a probe that never ran (no answer at all).
// Exit code 0 when the command could act, 1 when the window or control is
// missing or the action failed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "../wine_support/probe_output.h"

namespace {

constexpr wchar_t kSelfClose[] = L"UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181";

UINT MessageOf(const wchar_t* text) {
  if (std::wstring(text) == L"selfclose") return RegisterWindowMessageW(kSelfClose);
  return UINT(std::wcstoul(text, nullptr, 0));
}

// How long a sent message may wait for the other program.
constexpr UINT kSendLimitMs = 30000;

// The answer of an action: its word when it was done, else the error.
int Done(bool ok, const wchar_t* word) {
  if (ok) {
    PrintLine(word);
    return 0;
  }
  PrintLine(L"failed: error " + std::to_wstring(GetLastError()));
  return 1;
}

bool gotClose = false;

LRESULT CALLBACK KeeperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    gotClose = true;
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Top-level windows titled exactly `title` (FindWindowW takes the first of them).
int CountWindows(const wchar_t* title) {
  struct Search {
    std::wstring title;
    int count = 0;
  } search{title};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t text[256] = {};
        GetWindowTextW(hwnd, text, 256);
        if (s->title == text) ++s->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.count;
}

int KeepWindow(const wchar_t* title, int seconds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = KeeperProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TessaronTestKeeper";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(wc.lpszClassName, title, WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr,
                            wc.hInstance, nullptr);
  if (!hwnd) return 1;
  SetTimer(hwnd, 1, DWORD(seconds) * 1000, nullptr);
  PrintLine(L"ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == hwnd) {
      PrintLine(L"timeout");
      return 0;
    }
    DispatchMessageW(&msg);
  }
  PrintLine(gotClose ? L"closed" : L"ended");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"keep-window") return KeepWindow(argv[2], argc > 3 ? _wtoi(argv[3]) : 30);
  if (command == L"count") {
    PrintLine(std::to_wstring(CountWindows(argv[2])));
    return 0;
  }
  HWND window = FindWindowW(nullptr, argv[2]);
  if (command == L"exists") {
    PrintLine(window ? L"1" : L"0");
    return 0;
  }
  if (command == L"visible") {
    PrintLine(window && IsWindowVisible(window) ? L"1" : L"0");
    return 0;
  }
  const bool action = command == L"post" || command == L"send" || command == L"click" || command == L"mouse-click";
  if (argc < 4) return 2;
  if (!window) {
    if (action) PrintLine(L"no window");
    return 1;
  }
  if (command == L"post") {
    const WPARAM w = argc > 4 ? WPARAM(std::wcstoul(argv[4], nullptr, 0)) : 0;
    const LPARAM l = argc > 5 ? LPARAM(std::wcstoul(argv[5], nullptr, 0)) : 0;
    return Done(PostMessageW(window, MessageOf(argv[3]), w, l), L"posted");
  }
  if (command == L"send") {
    DWORD_PTR result = 0;
    return Done(SendMessageTimeoutW(window, MessageOf(argv[3]), 0, 0, SMTO_NORMAL, kSendLimitMs, &result) != 0,
                L"handled");
  }
  const int id = _wtoi(argv[3]);
  HWND item = GetDlgItem(window, id);
  if (!item) {
    if (action) PrintLine(L"no control");
    return 1;
  }
  if (command == L"text") {
    wchar_t text[512] = L"";
    GetDlgItemTextW(window, id, text, 512);
    PrintLine(text);
  } else if (command == L"enabled") {
    PrintLine(IsWindowEnabled(item) ? L"1" : L"0");
  } else if (command == L"checked") {
    PrintLine(SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"1" : L"0");
  } else if (command == L"click") {
    return Done(PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item)),
                L"posted");
  } else if (command == L"mouse-click") {
    // WM_NOTIFY carries a pointer and does not cross processes: the control
    // is clicked instead and notifies its dialog from inside. Sent, not
    // posted: the answer then means the control has had both halves.
    const LPARAM at = MAKELPARAM(6, 6);
    DWORD_PTR result = 0;
    const bool down = SendMessageTimeoutW(item, WM_LBUTTONDOWN, MK_LBUTTON, at, SMTO_NORMAL, kSendLimitMs, &result) != 0;
    return Done(down && SendMessageTimeoutW(item, WM_LBUTTONUP, 0, at, SMTO_NORMAL, kSendLimitMs, &result) != 0,
                L"clicked");
  } else {
    return 2;
  }
  return 0;
}
