// A stand-in for Tessaron for Windows in Brimlet's smoke tests. It records its
// command line and what happens to it in "standin.log" beside its own file,
// owns a top-level window titled "Tessaron", posts WM_CLOSE to the window
// titled "Brimlet" as soon as it finds one (the real tool tries every 5 s)
// after noting what Brimlet's log view holds,
// and quits on the registered close message. With STANDIN_EXIT_AFTER_CLOSE=1
// in its environment it quits right after closing Brimlet. It gives up after 60 s.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR kCloseLauncherTimer = 1;
constexpr UINT_PTR kGiveUpTimer = 2;
UINT g_closeMessage = 0;
std::wstring g_logPath;

void Log(const std::wstring& line) {
  const std::wstring text = line + L"\r\n";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), n, nullptr, nullptr);
  HANDLE f = CreateFileW(g_logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(f);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_closeMessage && g_closeMessage != 0) {
    Log(L"close-message");
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER && wParam == kCloseLauncherTimer) {
    if (HWND launcher = FindWindowW(nullptr, L"Brimlet")) {
      const bool visible = IsWindowVisible(launcher) != FALSE;
      // Brimlet's log view (control 1000), read across the process boundary.
      wchar_t text[2048] = {};
      SendMessageW(GetDlgItem(launcher, 1000), WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
      std::wstring lines(text);
      for (auto& c : lines) {
        if (c == L'\r' || c == L'\n') c = L'|';
      }
      Log(L"brimlet-log " + lines);
      PostMessageW(launcher, WM_CLOSE, 0, 0);
      KillTimer(hwnd, kCloseLauncherTimer);
      Log(std::wstring(L"closed-brimlet visible=") + (visible ? L"1" : L"0"));
      wchar_t flag[8] = {};
      if (GetEnvironmentVariableW(L"STANDIN_EXIT_AFTER_CLOSE", flag, 8) && flag[0] == L'1') PostQuitMessage(0);
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kGiveUpTimer) {
    Log(L"gave-up");
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t self[1024];
  const DWORD n = GetModuleFileNameW(nullptr, self, 1024);
  std::wstring dir(self, n);
  dir = dir.substr(0, dir.rfind(L'\\'));
  g_logPath = dir + L"\\standin.log";
  Log(std::wstring(L"start ") + GetCommandLineW());

  // What the resources brought: the text of string 1, and the common
  // controls 6 that the manifest selects (loaded from the side-by-side store).
  const wchar_t* text = nullptr;
  const int length = LoadStringW(instance, 1, reinterpret_cast<LPWSTR>(&text), 0);
  Log(L"resource-text " + std::wstring(text ? text : L"", text ? std::size_t(length) : 0));
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  wchar_t comctl[MAX_PATH] = {};
  GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), comctl, MAX_PATH);
  Log(std::wstring(L"comctl32 ") + comctl);

  g_closeMessage = RegisterWindowMessageW(L"UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181");
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"TessaronStandIn";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Tessaron", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              320, 200, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    Log(L"no-window");
    return 1;
  }
  SetTimer(hwnd, kCloseLauncherTimer, 250, nullptr);
  SetTimer(hwnd, kGiveUpTimer, 60000, nullptr);
  Log(L"window");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(hwnd);
  Log(L"end");
  return 0;
}
