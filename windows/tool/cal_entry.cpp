// The calibration screen (CVelmira_Cal) over the main dialog; its result
// dialog runs from the screen's reader thread.
#include "tool_entries.h"
#include "velmira_cal.h"

namespace tessaron::tool {

void RunCalibrationScreen(win::ToolContext& context, HWND owner) {
  CVelmira_Cal screen(context.hid, context.os);
  screen.DoModal(owner);
}

}  // namespace tessaron::tool
