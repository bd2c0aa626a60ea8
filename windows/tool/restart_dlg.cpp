/*
 * Puts the caller's two lines into the prompt's two text controls when the dialog opens.
 */
#include "restart_dlg.h"

#include "resource.h"

namespace tessaron::tool {

CVelmira_restart::CVelmira_restart(std::wstring line1, std::wstring line2)
    : ui::Dialog(IDD_RESTART), line1_(std::move(line1)), line2_(std::move(line2)) {}

BOOL CVelmira_restart::OnInitDialog() {
  SetItemText(IDC_PROMPT_LINE1, line1_);
  SetItemText(IDC_PROMPT_LINE2, line2_);
  return TRUE;
}

}  // namespace tessaron::tool
