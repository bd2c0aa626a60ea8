// Looks at and works the windows of another program under wine, for the
// smoke scripts. Runs its arguments as a sequence of steps and prints one
// UTF-8 line per result:
//   wait <title> <ms>        window <title> <x> <y> <w> <h> caption=<0|1> layered=<0|1> visible=<0|1>
//                            (or "missing <title>" when it did not appear in time)
//   texts <title>            text <id> <text> for every child window, in z-order
//   enabled <title> <id>     enabled <id> <0|1>
//   pos <title> <id>         pos <id> <trackbar position>
//   click <title> <id>       a button click posted to the dialog (also for disabled buttons)
//   press <title> <id>       a button click sent to the dialog: the next step comes once the
//                            dialog has handled it (for buttons that open no modal window)
//   key <title> esc|enter    the key posted to the window
//   gone <title> <ms>        gone <title> <0|1>
//   last <title> <id> <ms>   reads the control's text until the window goes: last <id> <text>
//                            (the last text read; none when the window had gone at the
//                            first look), then gone <title> <0|1>
//   box <title> <text> <ms>  box <0|1>: a window with that title holding a child
//                            whose text holds <text> (a message box, say) appeared in time;
//                            the title "." in later steps names that window
//   client <title>           client <x> <y> <w> <h>: the client area in screen coordinates
//   monitor <title>          monitor <x> <y> <w> <h>: the monitor that holds the window
//   monitors                 monitors <n>, then monitor <x> <y> <w> <h> for each monitor
//   quit <title>             WM_QUIT posted to the thread that owns the window
//   fit <title>              for every visible child: fit <id> <class> inside=<0|1> text=<0|1|->
//                            (inside: the control lies within the dialog's client area;
//                            text: a button's or check box's one-line text, measured in the
//                            template's face at the system DPI, fits its width; "-" not measured)
//   dpi                      dpi <the system's LOGPIXELSY>
//   screen                   screen <w> <h>
//   windows                  top <title> <class> enabled=<0|1> for every visible top-level window
//                            (for telling what was on the screen when a check missed)
//   shot <file>              the whole screen as a 24-bit .bmp file (to look at by hand)
//   sleep <ms>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../wine_support/probe_output.h"

namespace {

HWND gCurrent = nullptr;

HWND Find(const std::wstring& title) {
  if (title == L".") return IsWindow(gCurrent) ? gCurrent : nullptr;
  return FindWindowW(nullptr, title.c_str());
}

// The window of that title when it is up (exists and is visible).
HWND Shown(const std::wstring& title) {
  HWND h = Find(title);
  return h && IsWindowVisible(h) ? h : nullptr;
}

// Waits for the window to be visible.
HWND WaitFor(const std::wstring& title, int ms) {
  for (int waited = 0;; waited += 20) {
    if (HWND h = Shown(title)) return h;
    if (waited >= ms) return nullptr;
    Sleep(20);
  }
}

// WM_GETTEXT, which (unlike GetWindowText) asks controls of another process
// for their text.
std::wstring TextOf(HWND h) {
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, 512, LPARAM(text), SMTO_ABORTIFHUNG, 2000, &copied)) return {};
  return std::wstring(text, std::size_t(copied));
}

struct FitScan {
  HWND dialog;
  HDC dc;
};

BOOL CALLBACK FitChild(HWND child, LPARAM lp) {
  auto* f = reinterpret_cast<FitScan*>(lp);
  if (GetParent(child) != f->dialog || !IsWindowVisible(child)) return TRUE;
  RECT client, r;
  GetClientRect(f->dialog, &client);
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, f->dialog, reinterpret_cast<POINT*>(&r), 2);
  const bool inside = r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom;
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  std::wstring fits = L"-";
  const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  const LONG_PTR kind = style & BS_TYPEMASK;
  const bool oneLineButton = lstrcmpiW(cls, L"Button") == 0 && !(style & BS_MULTILINE) && kind != BS_GROUPBOX;
  const std::wstring text = TextOf(child);
  if (oneLineButton && !text.empty()) {
    SIZE size{};
    GetTextExtentPoint32W(f->dc, text.c_str(), int(text.size()), &size);
    // A check box or radio button draws its box (about one line high) before the text.
    const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                     kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
    const LONG need = size.cx + (box ? size.cy + 2 : 0);
    fits = need <= r.right - r.left ? L"1" : L"0";
  }
  PrintLine(L"fit " + std::to_wstring(GetDlgCtrlID(child)) + L" " + cls + L" inside=" + (inside ? L"1" : L"0") +
            L" text=" + fits);
  return TRUE;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  PrintLine(L"text " + std::to_wstring(GetDlgCtrlID(child)) + L" " + TextOf(child));
  return TRUE;
}

struct BoxSearch {
  std::wstring title, text;
  HWND found = nullptr;
};

BOOL CALLBACK HasChildText(HWND child, LPARAM lp) {
  auto* s = reinterpret_cast<BoxSearch*>(lp);
  if (TextOf(child).find(s->text) == std::wstring::npos) return TRUE;
  s->found = GetAncestor(child, GA_ROOT);
  return FALSE;
}

BOOL CALLBACK SearchTop(HWND top, LPARAM lp) {
  auto* s = reinterpret_cast<BoxSearch*>(lp);
  if (!IsWindowVisible(top) || TextOf(top) != s->title) return TRUE;
  EnumChildWindows(top, HasChildText, lp);
  return s->found ? FALSE : TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    auto arg = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (step == L"wait") {
      const std::wstring title = arg();
      const int ms = _wtoi(arg().c_str());
      HWND h = WaitFor(title, ms);
      if (!h) {
        PrintLine(L"missing " + title);
        continue;
      }
      RECT r;
      GetWindowRect(h, &r);
      const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
      const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
      PrintLine(L"window " + title + L" " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top) +
                L" caption=" + std::to_wstring((style & WS_CAPTION) == WS_CAPTION ? 1 : 0) +
                L" layered=" + std::to_wstring((ex & WS_EX_LAYERED) ? 1 : 0) +
                L" visible=" + std::to_wstring(IsWindowVisible(h) ? 1 : 0));
    } else if (step == L"texts") {
      if (HWND h = Find(arg())) EnumChildWindows(h, PrintChild, 0);
    } else if (step == L"enabled") {
      HWND h = Find(arg());
      const int id = _wtoi(arg().c_str());
      PrintLine(L"enabled " + std::to_wstring(id) + L" " + std::to_wstring(h && IsWindowEnabled(GetDlgItem(h, id)) ? 1 : 0));
    } else if (step == L"pos") {
      HWND h = Find(arg());
      const int id = _wtoi(arg().c_str());
      const LRESULT pos = h ? SendDlgItemMessageW(h, id, WM_USER /* TBM_GETPOS */, 0, 0) : -1;
      PrintLine(L"pos " + std::to_wstring(id) + L" " + std::to_wstring(pos));
    } else if (step == L"click") {
      HWND h = Find(arg());
      const int id = _wtoi(arg().c_str());
      if (h) PostMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(h, id)));
    } else if (step == L"press") {
      HWND h = Find(arg());
      const int id = _wtoi(arg().c_str());
      DWORD_PTR ignored = 0;
      if (h)
        SendMessageTimeoutW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(h, id)), SMTO_NORMAL, 60000,
                            &ignored);
    } else if (step == L"key") {
      HWND h = Find(arg());
      const WPARAM vk = arg() == L"esc" ? VK_ESCAPE : VK_RETURN;
      if (h) {
        PostMessageW(h, WM_KEYDOWN, vk, 1);
        PostMessageW(h, WM_KEYUP, vk, LPARAM(0xC0000001));
      }
    } else if (step == L"gone") {
      const std::wstring title = arg();
      const int ms = _wtoi(arg().c_str());
      bool gone = false;
      for (int waited = 0; !(gone = !Shown(title)) && waited < ms; waited += 20) Sleep(20);
      PrintLine(L"gone " + title + L" " + std::to_wstring(gone ? 1 : 0));
    } else if (step == L"last") {
      const std::wstring title = arg();
      const int id = _wtoi(arg().c_str());
      const int ms = _wtoi(arg().c_str());
      std::wstring last;
      bool gone = false;
      for (int waited = 0; waited <= ms; waited += 20) {
        HWND h = Shown(title);
        if (!h) {
          gone = true;
          break;
        }
        if (HWND item = GetDlgItem(h, id)) {
          const std::wstring now = TextOf(item);
          if (!now.empty()) last = now;
        }
        Sleep(20);
      }
      if (!last.empty()) PrintLine(L"last " + std::to_wstring(id) + L" " + last);
      PrintLine(L"gone " + title + L" " + std::to_wstring(gone ? 1 : 0));
    } else if (step == L"box") {
      BoxSearch search;
      search.title = arg();
      search.text = arg();
      const int ms = _wtoi(arg().c_str());
      for (int waited = 0; waited <= ms; waited += 20) {
        EnumWindows(SearchTop, LPARAM(&search));
        if (search.found) break;
        Sleep(20);
      }
      gCurrent = search.found;
      PrintLine(L"box " + std::to_wstring(search.found ? 1 : 0));
    } else if (step == L"client" || step == L"monitor") {
      HWND h = Find(arg());
      RECT r{};
      if (step == L"client") {
        GetClientRect(h, &r);
        MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
      } else {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
        r = mi.rcMonitor;
      }
      PrintLine(step + L" " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
    } else if (step == L"fit") {
      HWND h = Find(arg());
      if (!h) continue;
      HDC screen = GetDC(nullptr);
      const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
      HFONT font = CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                               L"Microsoft Sans Serif");
      HDC dc = CreateCompatibleDC(screen);
      HGDIOBJ old = SelectObject(dc, font);
      FitScan scan{h, dc};
      EnumChildWindows(h, FitChild, LPARAM(&scan));
      SelectObject(dc, old);
      DeleteObject(font);
      DeleteDC(dc);
      ReleaseDC(nullptr, screen);
    } else if (step == L"dpi") {
      HDC screen = GetDC(nullptr);
      PrintLine(L"dpi " + std::to_wstring(GetDeviceCaps(screen, LOGPIXELSY)));
      ReleaseDC(nullptr, screen);
    } else if (step == L"quit") {
      HWND h = Find(arg());
      if (h) PostThreadMessageW(GetWindowThreadProcessId(h, nullptr), WM_QUIT, 0, 0);
    } else if (step == L"monitors") {
      std::vector<RECT> found;
      EnumDisplayMonitors(
          nullptr, nullptr,
          [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*r);
            return TRUE;
          },
          LPARAM(&found));
      PrintLine(L"monitors " + std::to_wstring(found.size()));
      for (const RECT& r : found) {
        PrintLine(L"monitor " + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                  std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
      }
    } else if (step == L"screen") {
      PrintLine(L"screen " + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L" " +
                std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));
    } else if (step == L"shot") {
      const std::wstring file = arg();
      const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
      HDC screen = GetDC(nullptr);
      HDC mem = CreateCompatibleDC(screen);
      BITMAPINFO bi{};
      bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      HGDIOBJ old = SelectObject(mem, bmp);
      BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
      const DWORD size = DWORD(((w * 3 + 3) & ~3) * h);
      BITMAPFILEHEADER fh{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                          DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
      if (FILE* f = _wfopen(file.c_str(), L"wb")) {
        std::fwrite(&fh, sizeof fh, 1, f);
        std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
        std::fwrite(bits, size, 1, f);
        std::fclose(f);
      }
      SelectObject(mem, old);
      DeleteObject(bmp);
      DeleteDC(mem);
      ReleaseDC(nullptr, screen);
      PrintLine(L"shot " + file);
    } else if (step == L"windows") {
      EnumWindows(
          [](HWND top, LPARAM) -> BOOL {
            if (!IsWindowVisible(top)) return TRUE;
            // GetWindowText: the title as stored, without asking a thread that may be busy.
            wchar_t title[256] = {}, cls[64] = {};
            GetWindowTextW(top, title, 256);
            GetClassNameW(top, cls, 64);
            PrintLine(std::wstring(L"top ") + title + L" " + cls + L" enabled=" + (IsWindowEnabled(top) ? L"1" : L"0"));
            return TRUE;
          },
          0);
    } else if (step == L"sleep") {
      Sleep(DWORD(_wtoi(arg().c_str())));
    } else {
      PrintLine(L"unknown step " + step);
      return 2;
    }
  }
  return 0;
}
