// Brimlet's application object and dialogs. The behaviour lives in
// win::LauncherSession; the dialog is its hidden window, log view and timer.
#pragma once

#include <string>

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/launcher.h"

namespace tessaron::launcher {

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
};

class CVLMStartupDlg : public ui::Dialog, public win::LauncherLog {
 public:
  explicit CVLMStartupDlg(win::OsServices& os);

  // win::LauncherLog: appends to the rich-edit log (and to the debug output,
  // since the log itself is never seen).
  void AppendLog(std::wstring_view text, std::uint32_t colour) override;

 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void ClearLog();

  HICON icon_ = nullptr;
  HWND log_ = nullptr;
  std::wstring logText_;
  int mayShow_ = 0;  // the window is never shown
  win::LauncherSession session_;
};

class CVLMStartupApp : public ui::App {
 public:
  int InitInstance() override;
};

}  // namespace tessaron::launcher
