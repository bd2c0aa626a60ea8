// CVelmiraToolMenuDlg, the main dialog of Tessaron for Windows (dialog 102):
// the status line, the five entries, the tray icon and the timers. It owns
// the program-wide state and the dialogs it shows. The decisions are made by
// the core classes (LinkSession, SessionRules, TabletServiceKeeper, the
// reset); this class feeds them and copies their results into its controls.
#pragma once

#include <memory>
#include <string>

#include "smo_dlg.h"
#include "tessaron/windows/background_run.h"
#include "tessaron/windows/frame_sighting.h"
#include "tessaron/ui/dialog.h"
#include "tessaron/windows/lost_feature.h"
#include "tessaron/windows/service_control.h"
#include "tessaron/windows/tool_context.h"
#include "tessaron/windows/tool_session.h"
#include "tessaron/windows/tray_icon.h"
#include "tessaron/windows/windows_name.h"
#include "ver_dlg.h"

namespace tessaron::tool {

class CVelmiraToolMenuDlg : public ui::Dialog, public win::MainView, private win::TrayShell {
 public:
  CVelmiraToolMenuDlg(win::HidSystem& hid, win::RegistryStore& registry, win::OsServices& os,
                      win::ServiceControl& services);
  ~CVelmiraToolMenuDlg() override;

  // After the multi-touch dialog applied a mode.
  void ModeApplied(std::uint32_t singleTouch);

  // win::MainView
  void SetStatus(std::wstring_view text) override;
  void EnableButton(win::MainButton button, bool enable) override;
  void SetMultiTouchText(std::wstring_view text) override;
  void HideVersionDialog() override;
  void Warn(std::wstring_view text) override;
  bool AskYesNo(std::wstring_view line1, std::wstring_view line2) override;
  std::uint32_t SingleTouchValue() override;
  void ShowLinkDetails(std::wstring_view reason, std::wstring_view trayTip) override;

 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  bool OnCommand(int id, int notifyCode) override;
  void OnTimer(UINT_PTR id) override;
  bool OnNotify(int id, NMHDR* header) override;
  void OnDestroy() override;

 private:
  // win::TrayShell: NIM_ADD / NIM_DELETE of the one icon.
  bool AddIcon() override;
  void RemoveIcon() override;

  void AllowPeerMessages();
  void RegisterSessionNotices();
  // Tells the user, once per run, of a feature a failed call took away.
  void TellLost(win::LostFeature feature);
  void TrayAdd();
  void TrayRemove();
  void ShowFromTray();
  void TrayMenu();
  int WindowDpi();
  void OnDpiChanged(int dpi, const RECT& suggested);
  void SetFonts(int dpi);
  void Calibrate();
  void Settings();
  void ShowVersion();
  void OnSessionEnding(UINT message, WPARAM wParam);
  void RegisterHidNotices();

  win::ToolState state_;
  win::ToolContext context_;
  win::FrameSighting sighting_;
  HDEVNOTIFY hidNotices_ = nullptr;
  win::WindowsName windows_;
  bool windows7or8_ = false;
  win::SessionRules rules_;
  std::unique_ptr<win::LinkSession> link_;
  win::ResetSequence reset_{context_, *this};
  std::unique_ptr<win::TabletServiceKeeper> keeper_;
  win::ServiceControl& services_;
  HICON icon_ = nullptr;
  bool trayShown_ = false;
  win::TrayIconKeeper tray_{*this, *this};
  std::uint32_t taskbarCreated_ = 0;
  win::LostFeatureNotice lost_;
  std::wstring trayTip_{win::kTrayTitle};
  int showAllowed_ = 1;
  std::uint32_t closeMessage_ = 0;
  HFONT statusFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  std::unique_ptr<CVelmira_smo> smo_;
  CVelmira_ver ver_;
  win::VersionQuery version_;
  win::BackgroundRun penSettings_{context_.os};
};

}  // namespace tessaron::tool
