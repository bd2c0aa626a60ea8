// The dialogs the main dialog runs modally from its buttons "校准" and "设置":
// each entry builds its dialog, runs it over `owner` and returns once it has
// closed. The main dialog stops and restarts its link timer around them.
// Each is defined in its dialog's own file.
#pragma once

#include <windows.h>

#include "tessaron/windows/tool_context.h"

namespace tessaron::tool {

// The calibration screen (CVelmira_Cal) and its result dialog.
void RunCalibrationScreen(win::ToolContext& context, HWND owner);
// The settings dialog (CVelmira_set).
void RunSettingsDialog(win::ToolContext& context, HWND owner);

}  // namespace tessaron::tool
