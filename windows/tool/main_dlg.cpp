#include "main_dlg.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include "resource.h"
#include "restart_dlg.h"
#include "tessaron/windows/platform/win32_log.h"
#include "tessaron/windows/names.h"
#include "tessaron/windows/peer_window.h"
#include "tessaron/windows/settings_dialog.h"
#include "tool_entries.h"

namespace tessaron::tool {

namespace {
// Private message: tell the user of a lost feature (wParam: win::LostFeature).
constexpr UINT kTellLost = WM_APP + 7;

int ButtonId(win::MainButton b) {
  switch (b) {
    case win::MainButton::Calibrate: return IDC_CALIBRATE;
    case win::MainButton::Settings: return IDC_SETTINGS;
    case win::MainButton::MultiTouch: return IDC_MULTITOUCH;
    case win::MainButton::Reset: return IDC_RESET;
  }
  return 0;
}
}  // namespace

CVelmiraToolMenuDlg::CVelmiraToolMenuDlg(win::HidSystem& hid, win::RegistryStore& registry, win::OsServices& os,
                                         win::ServiceControl& services)
    : ui::Dialog(IDD_TESSARON_DIALOG),
      context_{hid, registry, os, state_},
      sighting_(hid),
      rules_(context_, *this),
      services_(services),
      ver_(context_),
      version_(hid, os, *this, win::tool::kVersionStepTimer, &state_) {
  icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CVelmiraToolMenuDlg::~CVelmiraToolMenuDlg() = default;

BOOL CVelmiraToolMenuDlg::OnInitDialog() {
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  RegisterSessionNotices();
  closeMessage_ = context_.os.RegisterMessage(win::kSelfCloseMessageName);
  // Sent to every top-level window when the notification area is (re)made.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  AllowPeerMessages();
  win::DeleteObsoleteRunValues(context_.registry);
  windows_ = win::GetWindowsName(context_.os);
  windows7or8_ = win::IsWindows7or8(windows_.name);
  SetFonts(WindowDpi());

  RegisterHidNotices();
  state_.sighting = &sighting_;
  link_ = std::make_unique<win::LinkSession>(context_, *this, rules_, *this, windows7or8_);
  keeper_ = std::make_unique<win::TabletServiceKeeper>(services_, *this,
                                                       windows7or8_ && !win::IsWindows8(windows_.name));
  link_->Start();

  smo_ = std::make_unique<CVelmira_smo>(context_, *this);
  smo_->Create(Hwnd());
  ver_.Create(Hwnd());

  showAllowed_ = win::CommandLineShows(context_.os.CommandLineText()) ? 1 : 0;
  link_->QueryModeFlagAfterLink();
  StartTimer(win::tool::kLinkTimer, win::tool::kLinkTickMs);
  StartTimer(win::tool::kLauncherCloseTimer, win::tool::kLauncherCloseMs);
  return TRUE;
}

void CVelmiraToolMenuDlg::RegisterSessionNotices() {
  if (WTSRegisterSessionNotification(Hwnd(), NOTIFY_FOR_THIS_SESSION)) return;
  win::LogFailure(L"WTSRegisterSessionNotification", GetLastError());
  // Told once the dialog runs, not from inside its creation.
  PostMessageW(Hwnd(), kTellLost, WPARAM(win::LostFeature::SessionRules), 0);
}

void CVelmiraToolMenuDlg::TellLost(win::LostFeature feature) {
  if (const auto text = lost_.Tell(feature)) Warn(*text);
}

void CVelmiraToolMenuDlg::AllowPeerMessages() {
  // An elevated tool must still hear a normal second start, Brimlet -CLOSE
  // and a restarted Explorer; only these messages pass the privilege boundary.
  for (const auto message : win::MessagesThroughPrivilegeBoundary(closeMessage_, taskbarCreated_)) {
    if (!ChangeWindowMessageFilterEx(Hwnd(), message, MSGFLT_ALLOW, nullptr)) {
      win::LogFailure(L"ChangeWindowMessageFilterEx", GetLastError());
    }
  }
}

int CVelmiraToolMenuDlg::WindowDpi() {
  // Per window from Windows 10 1607 on; the system's DPI before.
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi) {
    if (const UINT dpi = getDpi(Hwnd())) return int(dpi);
  }
  HDC dc = GetDC(Hwnd());
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(Hwnd(), dc);
  return dpi > 0 ? dpi : 96;
}

void CVelmiraToolMenuDlg::OnDpiChanged(int dpi, const RECT& suggested) {
  // The dialog manager rescales the template's controls and font; the two
  // fonts of our own are made again for the new DPI.
  SetWindowPos(Hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  SetFonts(dpi);
}

void CVelmiraToolMenuDlg::SetFonts(int dpi) {
  HFONT oldStatus = statusFont_;
  HFONT oldTitle = titleFont_;
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  if (dialogFont) GetObjectW(dialogFont, sizeof lf, &lf);
  lf.lfHeight = -MulDiv(15, dpi, 72);
  statusFont_ = CreateFontIndirectW(&lf);
  SendItem(IDC_STATUS, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), TRUE);
  lf.lfHeight = -MulDiv(16, dpi, 72);
  lf.lfWeight = 900;
  lstrcpynW(lf.lfFaceName, L"宋体", LF_FACESIZE);
  titleFont_ = CreateFontIndirectW(&lf);
  SendItem(IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
  if (oldStatus) DeleteObject(oldStatus);
  if (oldTitle) DeleteObject(oldTitle);
}

void CVelmiraToolMenuDlg::SetStatus(std::wstring_view text) { SetItemText(IDC_STATUS, std::wstring(text)); }

void CVelmiraToolMenuDlg::EnableButton(win::MainButton button, bool enable) { EnableItem(ButtonId(button), enable); }

void CVelmiraToolMenuDlg::SetMultiTouchText(std::wstring_view text) {
  SetItemText(IDC_MULTITOUCH_TEXT, std::wstring(text));
}

void CVelmiraToolMenuDlg::HideVersionDialog() {
  if (ver_.Hwnd()) ver_.Show(SW_HIDE);
}

void CVelmiraToolMenuDlg::Warn(std::wstring_view text) {
  MessageBoxW(Hwnd(), std::wstring(text).c_str(), std::wstring(win::kPromptCaption).c_str(), MB_OK | MB_ICONWARNING);
}

bool CVelmiraToolMenuDlg::AskYesNo(std::wstring_view line1, std::wstring_view line2) {
  CVelmira_restart prompt{std::wstring(line1), std::wstring(line2)};
  return prompt.DoModal(Hwnd()) == IDOK;
}

std::uint32_t CVelmiraToolMenuDlg::SingleTouchValue() { return smo_ ? smo_->SingleTouch() : 1; }

void CVelmiraToolMenuDlg::ShowLinkDetails(std::wstring_view reason, std::wstring_view trayTip) {
  SetItemText(IDC_STATUS_REASON, std::wstring(reason));
  trayTip_ = trayTip;
  if (!trayShown_) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Hwnd();
  nid.uID = win::tool::kTrayIconId;
  nid.uFlags = NIF_TIP;
  lstrcpynW(nid.szTip, trayTip_.c_str(), ARRAYSIZE(nid.szTip));
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void CVelmiraToolMenuDlg::ModeApplied(std::uint32_t singleTouch) {
  if (link_) link_->ModeApplied(singleTouch);
}

INT_PTR CVelmiraToolMenuDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (closeMessage_ != 0 && message == closeMessage_) {
    PostQuitMessage(0);
    return TRUE;
  }
  if (message == kTellLost) {
    TellLost(win::LostFeature(wParam));
    return TRUE;
  }
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    tray_.OnTaskbarCreated();
    return TRUE;
  }
  switch (message) {
    case WM_WTSSESSION_CHANGE:
      rules_.OnSessionChange(std::uint32_t(wParam));
      SetMessageResult(0);
      return TRUE;
    case WM_POWERBROADCAST:
      rules_.OnPowerEvent(std::uint32_t(wParam));
      SetMessageResult(TRUE);
      return TRUE;
    case WM_DEVICECHANGE:
      // A HID interface came or went: the next tick looks at the interfaces again.
      sighting_.DevicesChanged();
      SetMessageResult(TRUE);
      return TRUE;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      OnSessionEnding(message, wParam);
      return TRUE;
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
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return FALSE;  // the dialog manager rescales the template's controls
    case WM_QUERYDRAGICON:
      SetMessageResult(reinterpret_cast<LONG_PTR>(icon_));
      return TRUE;
    default:
      return ui::Dialog::HandleMessage(message, wParam, lParam);
  }
}

bool CVelmiraToolMenuDlg::AddIcon() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Hwnd();
  nid.uID = win::tool::kTrayIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = win::tool::kTrayCallback;
  nid.hIcon = icon_;
  lstrcpynW(nid.szTip, trayTip_.c_str(), ARRAYSIZE(nid.szTip));
  if (Shell_NotifyIconW(NIM_ADD, &nid)) return true;
  const DWORD error = GetLastError();
  // TaskbarCreated also comes to a notification area that kept the icon.
  if (Shell_NotifyIconW(NIM_MODIFY, &nid)) return true;
  win::LogFailure(L"Shell_NotifyIconW(NIM_ADD)", error);
  return false;
}

void CVelmiraToolMenuDlg::RemoveIcon() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Hwnd();
  nid.uID = win::tool::kTrayIconId;
  if (!Shell_NotifyIconW(NIM_DELETE, &nid)) win::LogFailure(L"Shell_NotifyIconW(NIM_DELETE)", GetLastError());
}

void CVelmiraToolMenuDlg::TrayAdd() {
  tray_.Show();
  if (IsWindowVisible(Hwnd())) Show(SW_HIDE);
  trayShown_ = true;
}

void CVelmiraToolMenuDlg::TrayRemove() {
  tray_.Hide();
  trayShown_ = false;
}

void CVelmiraToolMenuDlg::ShowFromTray() {
  showAllowed_ = 1;
  TrayRemove();
  context_.os.SleepMs(10);
  RedrawWindow(Hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  Show(SW_SHOW);
  // A second start handed its foreground right on: the dialog comes to the front.
  SetForegroundWindow(Hwnd());
}

void CVelmiraToolMenuDlg::TrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, win::tool::kTrayShow, L"显示");
  AppendMenuW(menu, MF_STRING, win::tool::kTrayExit, L"退出");
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(Hwnd());
  TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, Hwnd(), nullptr);
  // Without a message after it, the menu does not close when clicked away.
  PostMessageW(Hwnd(), WM_NULL, 0, 0);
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
    case IDC_CALIBRATE: Calibrate(); return true;
    case IDC_SETTINGS: Settings(); return true;
    case IDC_MULTITOUCH:
      if (smo_) smo_->Show(SW_SHOW);
      return true;
    case IDC_RESET: reset_.Start(*link_, *this); return true;
    default: return false;
  }
}

void CVelmiraToolMenuDlg::Calibrate() {
  // The reset's last commands (at most 300 ms) go out first.
  if (reset_.Busy()) return;
  win::BeforeCalibration(context_, rules_, *this, link_.get());
  RunCalibrationScreen(context_, Hwnd());
  win::AfterCalibration(context_, rules_, *this, link_.get());
}

void CVelmiraToolMenuDlg::Settings() {
  if (const auto pen = win::PenSettingsLaunch(context_, windows7or8_)) {
    // Waited for on a thread of its own; a click while it is open does nothing.
    // A start that fails is told from the GUI thread.
    const HWND self = Hwnd();
    penSettings_.Start(*pen, [self](bool started) {
      if (!started) PostMessageW(self, kTellLost, WPARAM(win::LostFeature::PenSettings), 0);
    });
    return;
  }
  if (reset_.Busy()) return;
  win::BeforeSettings(*this, link_.get());
  RunSettingsDialog(context_, Hwnd());
  win::AfterSettings(context_, *this, *link_, *this);
}

void CVelmiraToolMenuDlg::ShowVersion() {
  // The query runs on its step timer; the dialog shows when it has ended.
  version_.Start(ver_.Identity(), [this] { ver_.Show(SW_SHOW); });
}

void CVelmiraToolMenuDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case win::tool::kLinkTimer:
      link_->Tick();
      rules_.ScreenSaverTick();
      keeper_->Tick();
      break;
    case win::tool::kRestoreTimer: rules_.OnRestoreTimer(); break;
    case win::TrayIconKeeper::kRetryTimer: tray_.OnTimer(id); break;
    case win::tool::kQueryStepTimer: link_->OnQueryStepTimer(); break;
    case win::tool::kVersionStepTimer: version_.OnStepTimer(); break;
    case win::tool::kResetStepTimer: reset_.OnStepTimer(); break;
    case win::tool::kServiceWaitTimer: keeper_->OnWaitTimer(); break;
    case win::tool::kLauncherCloseTimer:
      if (context_.os.PostToWindow(win::kLauncherWindowTitle, WM_CLOSE)) StopTimer(win::tool::kLauncherCloseTimer);
      break;
    default: break;
  }
}

bool CVelmiraToolMenuDlg::OnNotify(int id, NMHDR* header) {
  // NM_RETURN: the link taken from the keyboard.
  if (id == IDC_VERSION_LINK && (header->code == NM_CLICK || header->code == NM_RETURN)) {
    ShowVersion();
    SetMessageResult(0);
    return true;
  }
  return false;
}

// The session may end while single-touch mode is turned off (locked, asleep,
// calibrating): the user's choice goes back before the process is ended.
// The query only agrees; the end itself (wParam TRUE) restores.
void CVelmiraToolMenuDlg::OnSessionEnding(UINT message, WPARAM wParam) {
  if (message == WM_ENDSESSION && wParam) rules_.RestoreForExit();
  SetMessageResult(message == WM_QUERYENDSESSION ? TRUE : 0);
}

// Arrivals and removals of HID interfaces come as WM_DEVICECHANGE, so the
// ticks need not walk the interfaces while nothing changes. Without the
// notices each tick of timer 1 walks once.
void CVelmiraToolMenuDlg::RegisterHidNotices() {
  static const GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidInterfaceClass;
  hidNotices_ = RegisterDeviceNotificationW(Hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  sighting_.SetNotified(hidNotices_ != nullptr);
}

void CVelmiraToolMenuDlg::OnDestroy() {
  rules_.RestoreForExit();
  if (hidNotices_) UnregisterDeviceNotification(hidNotices_);
  hidNotices_ = nullptr;
  KillTimer(Hwnd(), win::tool::kQueryStepTimer);
  KillTimer(Hwnd(), win::tool::kResetStepTimer);
  KillTimer(Hwnd(), win::tool::kServiceWaitTimer);
  version_.Stop();
  KillTimer(Hwnd(), win::tool::kLinkTimer);
  KillTimer(Hwnd(), win::tool::kRestoreTimer);
  KillTimer(Hwnd(), win::tool::kLauncherCloseTimer);
  KillTimer(Hwnd(), win::TrayIconKeeper::kRetryTimer);
  if (smo_) {
    smo_->DestroyWindow();
    smo_.reset();
  }
  if (statusFont_) DeleteObject(statusFont_);
  if (titleFont_) DeleteObject(titleFont_);
  statusFont_ = titleFont_ = nullptr;
  WTSUnRegisterSessionNotification(Hwnd());
  TrayRemove();
  if (link_) link_->Link().CloseDevice();
}

}  // namespace tessaron::tool
