// CVelmira_set: the settings dialog. SettingsDialogCore (windows/core) decides;
// this class copies between its controls and the core's values and shows the
// boxes and questions the core asks for.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/settings_dialog.h"

namespace tessaron::tool {

class CVelmira_set : public tessaron::ui::Dialog, private tessaron::win::SettingsHost {
 public:
  // `ask` shows the two-line yes/no prompt and returns true for yes;
  // `logOff` ends the user's session.
  using AskFn = std::function<bool(HWND owner, std::wstring_view line1, std::wstring_view line2)>;
  CVelmira_set(tessaron::win::HidSystem& hid, tessaron::win::Pause& pause, tessaron::win::RegistryStore& store,
               std::uint16_t release, AskFn ask, std::function<void()> logOff);
  ~CVelmira_set() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // SettingsHost: a load of the values has ended and the controls show them
  // (a test harness watches for the ends of the loads through this).
  void LoadDone(bool ok) override;

 private:
  // SettingsHost
  bool Ask(std::wstring_view line1, std::wstring_view line2) override;
  void LogOff() override;
  void ApplyDone() override;

  void ToControls();
  void FromControls();
  void ShowEnables();
  void Warn(std::wstring_view text);

  tessaron::win::HidSystem& hid_;
  tessaron::win::Pause& pause_;
  tessaron::win::RegistryStore& store_;
  std::uint16_t release_;
  AskFn ask_;
  std::function<void()> logOff_;
  std::unique_ptr<tessaron::win::SettingsDialogCore> core_;
  bool closing_ = false;
};

}  // namespace tessaron::tool
