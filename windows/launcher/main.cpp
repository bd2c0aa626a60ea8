// Brimlet: starts Tessaron for Windows, or tells a running one to end.
#include <windows.h>

#include "brimlet_dlg.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tessaron::launcher::CVLMStartupApp app;
  return app.Run();
}
