// The calibration screen and its result dialog under wine, over a simulated
// frame that waits <touch-delay-ms> before each target's notice.
// Usage: cal_sim.exe <touch-delay-ms>
// Prints "started", then "ended <dialog result>" when the screen has closed,
// and the commands the frame received: "command <first 9 bytes in hex>".
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tessaron/simframe/sim_frame.h"
#include "tessaron/windows/sim_hid.h"
#include "velmira_cal.h"

#include "../wine_support/probe_output.h"

int wmain(int argc, wchar_t** argv) {
  using namespace tessaron;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  sim::FrameConfig config;
  config.touchDelay = std::chrono::milliseconds(argc > 1 ? _wtoi(argv[1]) : 0);
  sim::SimFrame frame(config);
  win::SimHidSystem hid;
  hid.AttachFrame(frame);
  PrintLine(L"started");
  INT_PTR result = 0;
  {
    CVelmira_Cal screen(hid);
    result = screen.DoModal(nullptr);
  }
  PrintLine(L"ended " + std::to_wstring(result));
  for (const auto& r : frame.received()) {
    wchar_t line[64];
    std::swprintf(line, 64, L"command %02X %02X %02X %02X %02X %02X %02X %02X %02X", r.report[0], r.report[1],
                  r.report[2], r.report[3], r.report[4], r.report[5], r.report[6], r.report[7], r.report[8]);
    PrintLine(line);
  }
  return 0;
}
