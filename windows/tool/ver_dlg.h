// CVelmira_ver, the version dialog (dialog 143): the program's version and
// what the linked frame told about itself in the last version query.
#pragma once

#include "tessaron/ui/dialog.h"
#include "tessaron/windows/tool_context.h"
#include "tessaron/windows/version_info.h"

namespace tessaron::tool {

class CVelmira_ver : public ui::Dialog {
 public:
  explicit CVelmira_ver(win::ToolContext& context);
  ~CVelmira_ver() override;

  // What the version query fills in, shown when the dialog is shown.
  win::FrameIdentity& Identity() { return identity_; }

 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ShowLines();

  win::ToolContext& context_;
  win::FrameIdentity identity_;
  HFONT titleFont_ = nullptr;
  int dpi_ = 0;  // from WM_DPICHANGED; 0 before
};

}  // namespace tessaron::tool
