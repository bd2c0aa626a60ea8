/*
 * Hosts win::LauncherSession in a modal dialog that is never shown: WM_WINDOWPOSCHANGING strips
 * the show flag while mayShow_ is zero. The dialog gives the session its log view and forwards its
 * timer ticks. Each log line is kept in logText_, sent to the debug output and appended to the
 * rich-edit control once that control is known. InitInstance limits the DLL search, loads the
 * RichEdit library and registers the common controls before the dialog is created, because the
 * dialog template needs those window classes.
 */
#include "brimlet_dlg.h"

#include <commctrl.h>
#include <richedit.h>

#include "resource.h"
#include "tessaron/windows/platform/win32_dll.h"
#include "tessaron/windows/platform/win32_os.h"

namespace tessaron::launcher {

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX) {}

CVLMStartupDlg::CVLMStartupDlg(win::OsServices& os)
    : ui::Dialog(IDD_VLMSTARTUP_DIALOG), session_(os, *this, *this) {
  // The one icon is used for both WM_SETICON sizes and for WM_QUERYDRAGICON.
  icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CVLMStartupDlg::OnInitDialog() {
  if (HMENU sys = GetSystemMenu(Hwnd(), FALSE)) {
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sys, MF_STRING, IDM_ABOUTBOX, L"&About Brimlet...");
  }
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  log_ = Item(IDC_LOG);
  mayShow_ = 0;
  // The session starts only after log_ is set, so its first lines reach the control and not only
  // logText_ and the debug output.
  session_.Start();
  return TRUE;
}

INT_PTR CVLMStartupDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // Clearing SWP_SHOWWINDOW cancels the show that DoModal asks for. Returning FALSE still lets
      // the default processing run.
      if (!mayShow_) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~UINT(SWP_SHOWWINDOW);
      return FALSE;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of WM_SYSCOMMAND, so they are masked off before the id
      // is compared.
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal(Hwnd());
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      SetMessageResult(reinterpret_cast<LONG_PTR>(icon_));
      return TRUE;
    default:
      return ui::Dialog::HandleMessage(message, wParam, lParam);
  }
}

bool CVLMStartupDlg::OnCommand(int id, int notifyCode) {
  if (notifyCode != BN_CLICKED) return false;
  switch (id) {
    case IDC_CLEAR: ClearLog(); return true;
    case IDC_CLOSESERVICE: session_.CloseService(); return true;
    default: return false;
  }
}

void CVLMStartupDlg::OnTimer(UINT_PTR id) {
  if (id == win::kLauncherTimer) session_.OnTimer();
}

void CVLMStartupDlg::OnDestroy() { StopTimer(win::kLauncherTimer); }

void CVLMStartupDlg::AppendLog(std::wstring_view text, std::uint32_t colour) {
  const std::wstring line(text);
  logText_ += line;
  OutputDebugStringW(line.c_str());
  if (!log_) return;
  const auto linesBefore = SendMessageW(log_, EM_GETLINECOUNT, 0, 0);
  // A range of -1 to -1 puts the caret at the end of the text. The format and EM_REPLACESEL then
  // apply to the new text only.
  CHARRANGE end{-1, -1};
  SendMessageW(log_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_SIZE | CFM_COLOR |
              CFM_OFFSET;
  cf.dwEffects = 0;
  cf.yHeight = 200;  // 10 points
  cf.crTextColor = colour;
  cf.yOffset = 0;
  SendMessageW(log_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  SendMessageW(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  const auto linesAfter = SendMessageW(log_, EM_GETLINECOUNT, 0, 0);
  // The view scrolls by the number of lines just added. For example, 3 lines before and 5 after
  // scrolls it by 2.
  SendMessageW(log_, EM_LINESCROLL, 0, linesAfter - linesBefore);
}

void CVLMStartupDlg::ClearLog() {
  logText_.clear();
  if (!log_) return;
  // The control is read-only, so WM_CLEAR would do nothing. Read-only is turned off around the
  // delete and then restored.
  SendMessageW(log_, EM_SETREADONLY, FALSE, 0);
  SendMessageW(log_, EM_SETSEL, 0, -1);
  SendMessageW(log_, WM_CLEAR, 0, 0);
  SendMessageW(log_, EM_SETREADONLY, TRUE, 0);
}

int CVLMStartupApp::InitInstance() {
  // This runs before riched20.dll is loaded, so that library comes from the system folder.
  win::RestrictDllSearch();
  // The log view is a RichEdit 2.0 control, whose class this library registers.
  win::LoadSystemLibrary(L"riched20.dll");
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  win::Win32OsServices os;
  CVLMStartupDlg dlg(os);
  dlg.DoModal();
  return 0;
}

}  // namespace tessaron::launcher
