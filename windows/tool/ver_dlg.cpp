#include "ver_dlg.h"

#include "resource.h"

namespace tessaron::tool {

CVelmira_ver::CVelmira_ver(win::ToolContext& context) : ui::Dialog(IDD_VER), context_(context) {}

void CVelmira_ver::OnOK() { Show(SW_HIDE); }
void CVelmira_ver::OnCancel() { Show(SW_HIDE); }

}  // namespace tessaron::tool
