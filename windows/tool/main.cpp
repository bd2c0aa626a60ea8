// Tessaron for Windows: the touch-frame tool in the notification area.
#include <windows.h>

#include "tool_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tessaron::tool::CVelmiraToolMenuApp app;
  return app.Run();
}
