#include "main_dlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include "resource.h"
#include "tessaron/windows/names.h"

namespace tessaron::tool {

namespace {
constexpr wchar_t kTip[] = L"触摸服务程序";
constexpr wchar_t kStatusUnlinked[] = L"未链接设备";
}  // namespace

CVelmiraToolMenuDlg::CVelmiraToolMenuDlg(win::HidSystem& hid, win::RegistryStore& registry, win::OsServices& os)
    : ui::Dialog(IDD_TESSARON_DIALOG), context_{hid, registry, os, state_}, ver_(context_) {
  icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CVelmiraToolMenuDlg::~CVelmiraToolMenuDlg() = default;

BOOL CVelmiraToolMenuDlg::OnInitDialog() {
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  WTSRegisterSessionNotification(Hwnd(), NOTIFY_FOR_THIS_SESSION);
  closeMessage_ = context_.os.RegisterMessage(win::kSelfCloseMessageName);
  win::DeleteObsoleteRunValues(context_.registry);
  windows_ = win::GetWindowsName(context_.os);
  SetFonts();

  SetStatus(kStatusUnlinked);
  for (int id : {IDC_CALIBRATE, IDC_SETTINGS, IDC_MULTITOUCH, IDC_RESET}) EnableItem(id, false);

  smo_ = std::make_unique<CVelmira_smo>(context_, *this);
  smo_->Create(Hwnd());
  ver_.Create(Hwnd());

  showAllowed_ = win::CommandLineShows(context_.os.CommandLineText()) ? 1 : 0;
  StartTimer(win::tool::kLinkTimer, win::tool::kLinkTickMs);
  StartTimer(win::tool::kLauncherCloseTimer, win::tool::kLauncherCloseMs);
  return TRUE;
}

void CVelmiraToolMenuDlg::SetFonts() {
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  if (dialogFont) GetObjectW(dialogFont, sizeof lf, &lf);
  lf.lfHeight = -MulDiv(15, 96, 72);
  statusFont_ = CreateFontIndirectW(&lf);
  SendItem(IDC_STATUS, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), TRUE);
  lf.lfHeight = -MulDiv(16, 96, 72);
  lf.lfWeight = 900;
  lstrcpynW(lf.lfFaceName, L"宋体", LF_FACESIZE);
  titleFont_ = CreateFontIndirectW(&lf);
  SendItem(IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
}

void CVelmiraToolMenuDlg::SetStatus(const std::wstring& text) { SetItemText(IDC_STATUS, text); }

void CVelmiraToolMenuDlg::ModeApplied(std::uint32_t) {}

INT_PTR CVelmiraToolMenuDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (closeMessage_ != 0 && message == closeMessage_) {
    PostQuitMessage(0);
    return TRUE;
  }
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      if (!showAllowed_) {
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~UINT(SWP_SHOWWINDOW);
        TrayAdd();
      }
      return FALSE;
    case win::tool::kTrayCallback:
      if (wParam != win::tool::kTrayIconId) return TRUE;
      if (lParam == WM_LBUTTONDBLCLK) {
        showAllowed_ = 1;
        RedrawWindow(Hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
        Show(SW_SHOW);
        TrayRemove();
      } else if (lParam == WM_RBUTTONUP) {
        TrayMenu();
      }
      return TRUE;
    case win::tool::kShowRequest:
      ShowFromTray();
      return TRUE;
    case WM_QUERYDRAGICON:
      SetMessageResult(reinterpret_cast<LONG_PTR>(icon_));
      return TRUE;
    default:
      return ui::Dialog::HandleMessage(message, wParam, lParam);
  }
}

void CVelmiraToolMenuDlg::TrayAdd() {
  if (!trayShown_) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = Hwnd();
    nid.uID = win::tool::kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = win::tool::kTrayCallback;
    nid.hIcon = icon_;
    lstrcpynW(nid.szTip, kTip, ARRAYSIZE(nid.szTip));
    Shell_NotifyIconW(NIM_ADD, &nid);
  }
  if (IsWindowVisible(Hwnd())) Show(SW_HIDE);
  trayShown_ = true;
}

void CVelmiraToolMenuDlg::TrayRemove() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Hwnd();
  nid.uID = win::tool::kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  trayShown_ = false;
}

void CVelmiraToolMenuDlg::ShowFromTray() {
  showAllowed_ = 1;
  TrayRemove();
  context_.os.SleepMs(10);
  RedrawWindow(Hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  Show(SW_SHOW);
}

void CVelmiraToolMenuDlg::TrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, win::tool::kTrayShow, L"显示");
  AppendMenuW(menu, MF_STRING, win::tool::kTrayExit, L"退出");
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(Hwnd());
  TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, Hwnd(), nullptr);
  DestroyMenu(menu);
}

void CVelmiraToolMenuDlg::OnCancel() {
  // Esc and the close box never end the program.
  if (!trayShown_) {
    TrayAdd();
  } else {
    Show(SW_HIDE);
  }
}

bool CVelmiraToolMenuDlg::OnCommand(int id, int) {
  switch (id) {
    case win::tool::kTrayShow: ShowFromTray(); return true;
    case win::tool::kTrayExit:
      TrayRemove();
      context_.os.SleepMs(10);
      ui::Dialog::OnCancel();
      return true;
    case IDC_MULTITOUCH:
      if (smo_) smo_->Show(SW_SHOW);
      return true;
    default: return false;
  }
}

void CVelmiraToolMenuDlg::OnTimer(UINT_PTR id) {
  if (id == win::tool::kLauncherCloseTimer) {
    if (context_.os.PostToWindow(win::kLauncherWindowTitle, WM_CLOSE)) StopTimer(win::tool::kLauncherCloseTimer);
  }
}

bool CVelmiraToolMenuDlg::OnNotify(int id, NMHDR* header) {
  if (id == IDC_VERSION_LINK && (header->code == NM_CLICK || header->code == NM_RETURN)) {
    ver_.Show(SW_SHOW);
    SetMessageResult(0);
    return true;
  }
  return false;
}

void CVelmiraToolMenuDlg::OnDestroy() {
  if (smo_) {
    smo_->DestroyWindow();
    smo_.reset();
  }
  if (statusFont_) DeleteObject(statusFont_);
  if (titleFont_) DeleteObject(titleFont_);
  statusFont_ = titleFont_ = nullptr;
  WTSUnRegisterSessionNotification(Hwnd());
  TrayRemove();
}

}  // namespace tessaron::tool
