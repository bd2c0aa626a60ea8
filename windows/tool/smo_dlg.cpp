#include "smo_dlg.h"

#include "main_dlg.h"
#include "resource.h"

namespace tessaron::tool {

CVelmira_smo::CVelmira_smo(win::ToolContext& context, CVelmiraToolMenuDlg& owner)
    : ui::Dialog(IDD_SMO), context_(context), owner_(owner) {}

BOOL CVelmira_smo::OnInitDialog() {
  const auto name = win::GetWindowsName(context_.os).name;
  SetItemText(IDC_SMO_TEXT, win::IsWindows7or8(name)
                                ? L"在Win7/8中，您可以使用多点操作，手势识别，和平滑的触摸轨迹，我们建议您启用此功能。"
                                : L"除Win7/8外，不支持多点触控功能。");
  singleTouch_ = context_.registry.ReadRegDword(win::RegRoot::CurrentUser, win::reg::kServiceKey, win::reg::kSmoEn, 1);
  CheckItem(IDC_SMO_ENABLE, singleTouch_ == 0);
  return TRUE;
}

void CVelmira_smo::OnOK() { Show(SW_HIDE); }
void CVelmira_smo::OnCancel() { Show(SW_HIDE); }

bool CVelmira_smo::OnCommand(int id, int) {
  switch (id) {
    case IDC_SMO_OK: OnOK(); return true;
    case IDC_SMO_CANCEL: OnCancel(); return true;
    default: return false;
  }
}

}  // namespace tessaron::tool
