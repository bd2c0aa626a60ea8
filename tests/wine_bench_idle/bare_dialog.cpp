// A bare Win32 dialog with a message loop and nothing else: what an idle
// window costs under wine, for comparison with Tessaron.exe. With "-timers"
// it also runs two empty timers at 600 and 500 ms, the ticks the tool's two
// dialogs keep: what those ticks cost by themselves.
#include <windows.h>

namespace {

INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  // An empty dialog template: style, no controls, 100 x 60 units, no menu, class or title.
  alignas(4) WORD templ[32] = {};
  auto* dlg = reinterpret_cast<DLGTEMPLATE*>(templ);
  dlg->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dlg->cx = 100;
  dlg->cy = 60;
  HWND window = CreateDialogIndirectParamW(instance, dlg, nullptr, Proc, 0);
  if (!window) return 1;
  SetWindowTextW(window, L"Bare dialog");
  if (commandLine && wcsstr(commandLine, L"-timers")) {
    SetTimer(window, 1, 600, nullptr);
    SetTimer(window, 2, 500, nullptr);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return 0;
}
