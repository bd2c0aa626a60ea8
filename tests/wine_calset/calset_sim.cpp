// The calibration screen, its result dialog and the settings dialog under
// wine, over a simulated frame (and the prefix's real registry).
// Usage:
//   calset_sim.exe cal <touch-delay-ms>   the screen; the frame waits that long before each notice
//   calset_sim.exe cal-at <x> <y> <touch-delay-ms>
//                                         the same, opened from a window "calset owner" at x,y (the
//                                         main dialog's stand-in: the screen covers its monitor)
//   calset_sim.exe set <release-hex>      the settings dialog on a frame of that release
//   calset_sim.exe set-none               the settings dialog with no frame
// Prints "started", "loaded <1|0>" at the end of each load of the settings
// dialog's values, then "ended <dialog result>" when the dialog has closed,
// and the commands the frame received: "command <first 9 bytes in hex>".
// The settings dialog's questions come as yes/no message boxes captioned
// "服务程序设置" whose text is the two lines joined by a line break.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>

#include "tessaron/simframe/sim_frame.h"
#include "tessaron/windows/platform/win32_registry.h"
#include "tessaron/windows/sim_hid.h"
#include "velmira_cal.h"
#include "velmira_set.h"

#include "../wine_support/probe_output.h"

namespace {

// The settings dialog, telling each end of a load of its values ("loaded
// <1|0>") once the controls show them: a script reads the controls after the
// load it waits for, not after a guessed time.
class LoadTellingSettings : public tessaron::tool::CVelmira_set {
 public:
  using CVelmira_set::CVelmira_set;

 protected:
  void LoadDone(bool ok) override {
    CVelmira_set::LoadDone(ok);
    PrintLine(ok ? L"loaded 1" : L"loaded 0");
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace tessaron;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  const std::wstring mode = argc > 1 ? argv[1] : L"cal";
  sim::FrameConfig config;
  if (mode == L"cal") config.touchDelay = std::chrono::milliseconds(argc > 2 ? _wtoi(argv[2]) : 0);
  if (mode == L"cal-at") config.touchDelay = std::chrono::milliseconds(argc > 4 ? _wtoi(argv[4]) : 0);
  if (mode == L"set") config.release = std::uint16_t(std::wcstoul(argc > 2 ? argv[2] : L"3012", nullptr, 16));
  sim::SimFrame frame(config);
  win::SimHidSystem hid;
  if (mode != L"set-none") hid.AttachFrame(frame);
  win::Win32RegistryStore registry;
  using tool::CVelmira_Cal;
  using tool::CVelmira_set;

  PrintLine(L"started");
  INT_PTR result = 0;
  if (mode == L"cal") {
    CVelmira_Cal screen(hid, win::ThreadPause());
    result = screen.DoModal(nullptr);
  } else if (mode == L"cal-at") {
    const int x = argc > 2 ? _wtoi(argv[2]) : 0, y = argc > 3 ? _wtoi(argv[3]) : 0;
    HWND owner = CreateWindowExW(0, L"STATIC", L"calset owner", WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, 300, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CVelmira_Cal screen(hid, win::ThreadPause());
    result = screen.DoModal(owner);
    DestroyWindow(owner);
  } else {
    LoadTellingSettings dialog(
        hid, win::ThreadPause(), registry, config.release,
        [](HWND owner, std::wstring_view line1, std::wstring_view line2) {
          const std::wstring text = std::wstring(line1) + L"\n" + std::wstring(line2);
          return MessageBoxW(owner, text.c_str(), std::wstring(win::settings_text::kCaption).c_str(),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
        },
        [] { PrintLine(L"log-off"); });
    result = dialog.DoModal(nullptr);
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
