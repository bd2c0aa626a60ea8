// The settings dialog is not part of this build yet: the button returns at
// once, leaving the frame and the registry as they were.
#include "tool_entries.h"

namespace tessaron::tool {

void RunSettingsDialog(win::ToolContext&, HWND) {}

}  // namespace tessaron::tool
