// CVelmiraToolMenuDlg, the main dialog of Tessaron for Windows (dialog 102):
// the status line, the five entries, the tray icon and the timers. It owns
// the program-wide state and the dialogs it shows; the decisions are made by
// the core classes it feeds with ticks and notifications.
#pragma once

#include <memory>
#include <string>

#include "smo_dlg.h"
#include "tessaron/ui/dialog.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/tool_context.h"
#include "tessaron/windows/windows_name.h"
#include "ver_dlg.h"

namespace tessaron::tool {

class CVelmiraToolMenuDlg : public ui::Dialog {
 public:
  CVelmiraToolMenuDlg(win::HidSystem& hid, win::RegistryStore& registry, win::OsServices& os);
  ~CVelmiraToolMenuDlg() override;

  win::ToolContext& Context() { return context_; }
  // Called by the multi-touch dialog after it applied a mode: the Settings
  // button follows the single-touch value where the mode flag asks for it.
  void ModeApplied(std::uint32_t singleTouch);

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
  void SetStatus(const std::wstring& text);
  void SetFonts();

  win::ToolState state_;
  win::ToolContext context_;
  win::WindowsName windows_;
  HICON icon_ = nullptr;
  bool trayShown_ = false;
  int showAllowed_ = 1;
  std::uint32_t closeMessage_ = 0;
  HFONT statusFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  std::unique_ptr<CVelmira_smo> smo_;
  CVelmira_ver ver_;
};

}  // namespace tessaron::tool
