/*
 * Shows the device identity lines in a version dialog that hides on OK and Cancel instead of
 * closing. The lines and the bold title font are refreshed each time the dialog becomes visible,
 * and again when the DPI changes while it is shown. The object makes the title font lazily and
 * owns it, deleting it on a DPI change or in the destructor.
 */
#include "ver_dlg.h"

#include "resource.h"

namespace tessaron::tool {

namespace {
// The model text arrives in the system's ANSI code page.
std::wstring FromAnsi(const std::string& text) {
  // Two passes: the first measures the converted length, the second fills the buffer. A failed
  // measure yields an empty string.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}
}  // namespace

CVelmira_ver::CVelmira_ver(win::ToolContext& context) : ui::Dialog(IDD_VER), context_(context) {}

CVelmira_ver::~CVelmira_ver() {
  if (titleFont_) DeleteObject(titleFont_);
}

void CVelmira_ver::ShowLines() {
  if (!titleFont_) {
    LOGFONTW lf{};
    if (HFONT f = reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0))) GetObjectW(f, sizeof lf, &lf);
    // 14 points at the monitor's DPI once told, else beside the template's 9.
    lf.lfHeight = dpi_ ? -MulDiv(14, dpi_, 72) : lf.lfHeight < 0 ? MulDiv(lf.lfHeight, 14, 9) : -MulDiv(14, 96, 72);
    lf.lfWeight = 900;
    lstrcpynW(lf.lfFaceName, L"宋体", LF_FACESIZE);
    titleFont_ = CreateFontIndirectW(&lf);
  }
  SendItem(IDC_VER_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
  const auto lines = win::VersionLines(identity_, FromAnsi(identity_.model));
  const int ids[] = {IDC_VER_FIRMWARE, IDC_VER_HARDWARE, IDC_VER_SERIAL, IDC_VER_BATCH, IDC_VER_MODEL};
  // Each line goes to the control at the same position in ids.
  for (std::size_t i = 0; i < lines.size(); ++i) SetItemText(ids[i], lines[i]);
}

INT_PTR CVelmira_ver::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The lines are filled in each time the dialog is shown, not at creation.
  if (message == WM_SHOWWINDOW && wParam) {
    ShowLines();
    return FALSE;
  }
  if (message == WM_DPICHANGED) {
    // The dialog manager rescales the template; the title font is made anew.
    const RECT& r = *reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(Hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // HIWORD of wParam is the new vertical DPI, and lParam points to the suggested new window
    // rectangle.
    dpi_ = HIWORD(wParam);
    if (titleFont_) DeleteObject(titleFont_);
    titleFont_ = nullptr;
    if (IsWindowVisible(Hwnd())) ShowLines();
    return FALSE;
  }
  return ui::Dialog::HandleMessage(message, wParam, lParam);
}

// Hiding keeps the object and its window for the next show.
void CVelmira_ver::OnOK() { Show(SW_HIDE); }
void CVelmira_ver::OnCancel() { Show(SW_HIDE); }

}  // namespace tessaron::tool
