// CVelmira_smo, the multi-touch dialog (dialog 139): created hidden with the
// main dialog and alive as long as it; its timer runs also while hidden. The
// behaviour is win::ModeKeeper's; this class copies between it and the check
// box, the (hidden) smoothing slider and the buttons.
#pragma once

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/mode_keeper.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

class CVelmiraToolMenuDlg;

class CVelmira_smo : public ui::Dialog {
 public:
  CVelmira_smo(win::ToolContext& context, CVelmiraToolMenuDlg& owner);

  // The last value of smo_en this dialog read or chose (non-zero: single-touch).
  std::uint32_t SingleTouch() const { return keeper_.SingleTouch(); }

 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(int id, int notifyCode) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  void ApplyMode();
  void ShowChoice(const win::ModeChoice& choice);
  void EnableLevel(bool enable);
  void StepLevel(int delta);

  win::ToolContext& context_;
  CVelmiraToolMenuDlg& owner_;
  win::ModeKeeper keeper_;
};

}  // namespace tessaron::tool
