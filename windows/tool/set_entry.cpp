// The settings dialog (CVelmira_set) over the main dialog; its questions come
// in the tool's two-line yes/no prompt.
#include "restart_dlg.h"
#include "tool_entries.h"
#include "velmira_set.h"

namespace tessaron::tool {

void RunSettingsDialog(win::ToolContext& context, HWND owner) {
  CVelmira_set dialog(
      context.hid, context.os, context.registry, context.state.release,
      [](HWND prompter, std::wstring_view line1, std::wstring_view line2) {
        CVelmira_restart prompt{std::wstring(line1), std::wstring(line2)};
        return prompt.DoModal(prompter) == IDOK;
      },
      [&context] { context.os.LogOff(); });
  dialog.DoModal(owner);
}

}  // namespace tessaron::tool
