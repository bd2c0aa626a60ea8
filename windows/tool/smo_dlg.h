// CVelmira_smo, the multi-touch dialog (dialog 139): created hidden with the
// main dialog and alive as long as it; its timer runs also while hidden.
#pragma once

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

class CVelmiraToolMenuDlg;

class CVelmira_smo : public ui::Dialog {
 public:
  CVelmira_smo(win::ToolContext& context, CVelmiraToolMenuDlg& owner);

  // The last value of smo_en this dialog read or chose (non-zero: single-touch).
  std::uint32_t SingleTouch() const { return singleTouch_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(int id, int notifyCode) override;

 private:
  win::ToolContext& context_;
  CVelmiraToolMenuDlg& owner_;
  std::uint32_t singleTouch_ = 1;
};

}  // namespace tessaron::tool
