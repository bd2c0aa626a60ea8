// The Windows settings dialog's decisions, apart from its window: what it
// loads from the registry and the frame, the ranges and steps of its sliders,
// which controls are enabled, what OK asks and writes, and the order of the
// writes. CVelmira_set (windows/tool) copies between its controls and
// SettingsValues and shows what SettingsHost asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/registry.h"
#include "tessaron/windows/timed_steps.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::win {

// The slider ranges.
struct SliderRange {
  int min;
  int max;
  int Clip(long long v) const { return v < min ? min : v > max ? max : int(v); }
};
inline constexpr SliderRange kSpeedRange{300, 800};      // 1100 minus the double-click time
inline constexpr SliderRange kRangeRange{10, 70};        // double-click rectangle in pixels
inline constexpr SliderRange kDurationRange{500, 2500};  // right-button hold in ms
inline constexpr SliderRange kRightRangeRange{1, 5};     // right-button range

// Double-click speed and time are each other's complement to this.
inline constexpr int kDoubleClickSum = 1100;

// The values of the dialog's controls.
struct SettingsValues {
  bool touchOn = true;   // check box "触摸有效"
  int speed = 620;       // double-click speed slider
  int range = 40;        // double-click range slider
  bool rightOn = true;   // check box "右键功能有效"
  int duration = 2000;   // right-button duration slider
  int rightRange = 3;    // right-button range slider
  bool operator==(const SettingsValues& o) const {
    return touchOn == o.touchOn && speed == o.speed && range == o.range && rightOn == o.rightOn &&
           duration == o.duration && rightRange == o.rightRange;
  }
};

// Which controls are enabled besides the touch box, OK and Cancel.
struct SettingsEnables {
  bool general = false;     // right-button box, both double-click sliders and their four buttons
  bool rightValues = false;  // right-button sliders and their four buttons
  bool operator==(const SettingsEnables& o) const { return general == o.general && rightValues == o.rightValues; }
};

// The step buttons.
enum class SettingsStep { Slower, Faster, Smaller, Larger, Shorter, Longer, RightSmaller, RightLarger };

// The first release that answers the touch query (07).
inline constexpr std::uint16_t kTouchQueryRelease = 0x2005;

// The dialog's texts.
namespace settings_text {
inline constexpr std::wstring_view kCaption = L"服务程序设置";
inline constexpr std::wstring_view kUnexpected = L"发生意外的错误，我们建议您重新插入该设备。";
inline constexpr std::wstring_view kPulledOut = L"您的触摸设备被意外拉出，请重新插入。";
inline constexpr std::wstring_view kRestartNeeded = L"您必须重新启动计算机，双击设置生效。";
inline constexpr std::wstring_view kRestartNow = L"现在重新启动计算机吗？";
inline constexpr std::wstring_view kDisableTouch = L"设置触摸无效吗？";
inline constexpr std::wstring_view kLoseControl = L"如果您没有其他的输入设备，您将失去对计算机的控制。";
}  // namespace settings_text

// What the settings dialog needs from its surroundings.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  // The two-line yes/no prompt; true for "是".
  virtual bool Ask(std::wstring_view line1, std::wstring_view line2) = 0;
  // Ends the user's session (log-off).
  virtual void LogOff() = 0;
  // A load has ended: true with the values in place (copy them into the
  // controls), false on the error path (the error box, then Cancel).
  virtual void LoadDone(bool /*ok*/) {}
  // OK's writes have ended (and the log-off or the restart marker after
  // them): the dialog closes as OK now.
  virtual void ApplyDone() {}
};

// Close: the writes are under way on the step timer, and the dialog closes
// when SettingsHost::ApplyDone says they have ended. Abandoned: the frame was
// pulled out while OK's question was open; the dialog has already told the
// user so and closed, and nothing was written.
enum class SettingsOk { Close, StayOpen, Abandoned };

class SettingsDialogCore {
 public:
  static constexpr std::uintptr_t kPresenceTimer = 1;
  static constexpr std::uint32_t kPresenceMs = 500;
  // The load's pauses and reply waits run on this timer of the dialog's
  // window, so the dialog's thread is never held by them.
  static constexpr std::uintptr_t kStepTimer = tool::kSettingsStepTimer;

  // `release` is the linked frame's release number.
  // `pause` makes the pauses between the writes of Apply; `timers` runs the
  // steps of the loads.
  SettingsDialogCore(HidSystem& hid, Pause& pause, RegistryStore& store, SettingsHost& host, TimerHost& timers,
                     std::uint16_t release);

  // Initialisation: starts the first load; the double-click values it finds
  // are kept as loaded. SettingsHost::LoadDone tells the end of each load.
  void Init();
  // WM_SHOWWINDOW: the values are read again each time the dialog is shown
  // (not when it hides, nor once it is closing); a load asked for while one
  // runs follows it, so the frame sees the same exchanges in the same order.
  void OnShowWindow(bool shown);
  // The step timer fired.
  void OnStepTimer() { steps_.OnTimer(); }
  // A load is under way (OK waits for it: the values are not all in yet).
  bool Loading() const { return steps_.Busy(); }
  // The dialog closes (Cancel, OK, the error or pulled-out box, destroyed):
  // a load under way ends where it stands and nothing more is loaded.
  void Close();
  bool Closed() const { return closed_; }

  const SettingsValues& Values() const { return values_; }
  // The controls as the user left them.
  void SetValues(const SettingsValues& v) { values_ = v; }
  SettingsEnables Enables() const { return enables_; }
  // After a click on the touch box or the right-button box.
  void OnTouchBox(bool ticked);
  void OnRightBox(bool ticked);
  void OnStep(SettingsStep step);

  // Timer 1: false when the frame has gone (the pulled-out box, then Cancel).
  // From then on nothing is written or sent, also by an OK whose question
  // was open meanwhile.
  bool FramePresent();

  // OK: asks what must be asked and starts the writes the answers allow.
  // While a load runs, or the writes of an earlier OK, it does nothing (StayOpen).
  SettingsOk OnOk();
  // Writes the values to the registry and the frame, in the fixed order; the
  // pauses after the frame's commands pass on the step timer, and `after`
  // runs once the link is closed. The registry values go at once.
  void Apply(std::function<void()> after = {});
  // OK's writes are under way: the dialog stays until they end, and neither
  // Cancel nor a pulled-out frame cuts them off.
  bool Applying() const { return applying_; }
  // Cancel (the button, Esc, the close box): false while OK's writes run
  // (the dialog then closes as OK), else the dialog closes.
  bool Cancel();

 private:
  // Fills the values from the registry and the frame, as steps.
  void QueueLoad(bool first);
  void LoadEnded(bool ok, bool first);
  void EnableByValues();

  CHidLink link_;
  RegistryStore& store_;
  SettingsHost& host_;
  TimedSteps steps_;
  std::uint16_t release_;
  SettingsValues values_;
  SettingsEnables enables_;
  int loadedSpeed_ = 0;
  int loadedRange_ = 0;
  bool initialised_ = false;
  bool applying_ = false;
  bool pulledOut_ = false;
  bool closed_ = false;
};

}  // namespace tessaron::win

namespace tessaron::win {

// How the Settings button starts Windows' pen and touch settings in
// multi-touch mode: control.exe named by its full path as the application,
// so that no other program can be picked up from a path with blanks, and the
// same path quoted at the head of the command line.
struct ProcessLaunch {
  std::wstring application;
  std::wstring commandLine;
};
ProcessLaunch PenAndInputSettingsLaunch(std::wstring_view windowsDirectory);

}  // namespace tessaron::win
