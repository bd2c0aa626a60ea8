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
#include "tessaron/windows/service_control.h"
#include "tessaron/windows/tool_context.h"
#include "tessaron/windows/tool_session.h"
#include "tessaron/windows/windows_name.h"
#include "ver_dlg.h"

namespace tessaron::tool {

class CVelmiraToolMenuDlg : public ui::Dialog, public win::MainView {
 public:
  CVelmiraToolMenuDlg(win::HidSystem& hid, win::RegistryStore& registry, win::OsServices& os,
                      win::ServiceControl& services);
  ~CVelmiraToolMenuDlg() override;

  win::ToolContext& Context() { return context_; }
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
  void TrayAdd();
  void TrayRemove();
  void ShowFromTray();
  void TrayMenu();
  void SetFonts();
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
  std::unique_ptr<win::TabletServiceKeeper> keeper_;
  win::ServiceControl& services_;
  HICON icon_ = nullptr;
  bool trayShown_ = false;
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
