// The main dialog's behaviour, apart from its controls: the link state
// machine with the firmware gate and the mode-flag query, the session,
// screen-saver and power rules, the tablet input service keeper, and the
// reset to defaults. The dialog feeds these classes with its timers and the
// system's notifications and copies what they decide into its controls
// through MainView.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/windows/frame_turns.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/service_control.h"
#include "tessaron/windows/settings_dialog.h"
#include "tessaron/windows/timed_steps.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::win {

// Status line texts of the main dialog.
namespace status {
inline constexpr std::wstring_view kLinked = L"已经链接设备";
inline constexpr std::wstring_view kLinking = L"正在链接设备";
inline constexpr std::wstring_view kUnlinked = L"未链接设备";
inline constexpr std::wstring_view kFirmwareTooOld = L"设备固件版本太低";
inline constexpr std::wstring_view kRestart = L"请重新启动计算机！";
}  // namespace status

// Beside the status line: why no frame is linked.
namespace link_reason {
inline constexpr std::wstring_view kNoFrame = L"未找到本系列的触摸设备";
inline constexpr std::wstring_view kFirmware = L"固件";
inline constexpr std::wstring_view kNeedsNewer = L"需要2.0.0.2或更高";
}  // namespace link_reason
// The tray icon's tooltip begins with the program's title.
inline constexpr std::wstring_view kTrayTitle = L"触摸服务程序";

inline constexpr std::wstring_view kMultiTouchText = L"支持Windows 7/8多点触控。";
inline constexpr std::wstring_view kMultiTouchText2002 = L"固件版本为2.0.0.2的设备不支持该功能。";
inline constexpr std::wstring_view kFirmwareWarning = L"触摸服务程序不支持固件版本小于2.0.0.2的设备。";
inline constexpr std::wstring_view kPromptCaption = L"服务程序设置";

// The main dialog's buttons.
enum class MainButton { Calibrate, Settings, MultiTouch, Reset };

// What the core classes ask of the main dialog.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void SetStatus(std::wstring_view text) = 0;
  virtual void EnableButton(MainButton button, bool enable) = 0;
  virtual void SetMultiTouchText(std::wstring_view text) = 0;
  virtual void HideVersionDialog() = 0;
  // A warning box with the caption "服务程序设置".
  virtual void Warn(std::wstring_view text) = 0;
  // The two-line yes/no prompt (CVelmira_restart); true for "是".
  virtual bool AskYesNo(std::wstring_view line1, std::wstring_view line2) = 0;
  // The multi-touch dialog's single-touch value (its last reading of smo_en).
  virtual std::uint32_t SingleTouchValue() = 0;
  // Beside the status line: why nothing is linked, or which firmware is (may
  // be empty); and the tray icon's tooltip: whether a frame is linked and which.
  virtual void ShowLinkDetails(std::wstring_view /*reason*/, std::wstring_view /*trayTip*/) {}
};

// The session, screen-saver and power rules: for frames below release 0x2023,
// smo_en is turned off while the session is locked, a screen saver runs, the
// console is disconnected or the computer sleeps, and turned back on after.
// Turning off needs a linked frame of that range; turning back on does not:
// what was turned off is owed to the user whatever the frame did meanwhile
// (unplugged, relinked, still counting), and is written back at the latest
// when the session ends or the program closes.
class SessionRules {
 public:
  SessionRules(ToolContext& context, TimerHost& timers);

  // WM_WTSSESSION_CHANGE and WM_POWERBROADCAST by their wParam.
  void OnSessionChange(std::uint32_t code);
  void OnPowerEvent(std::uint32_t event);
  // At the end of every tick of timer 1.
  void ScreenSaverTick();
  // Timer 2: the delayed restore; stops timer 2 in every case.
  void OnRestoreTimer();
  // After every link-up. The suspension survives a relink (the session is
  // still locked, or the restore still to come); it is only settled here
  // when nothing holds it any more.
  void ResetAfterLink();
  // The session ends (WM_ENDSESSION) or the program closes (WM_DESTROY):
  // every value of smo_en this program turned off is written back, once.
  void RestoreForExit();

  // Around the calibration screen: smo_en is off while it runs (when it was
  // on), and comes back after it. Nothing turns it on in between: a restore
  // that falls during the calibration (timer 2, an unlock, the console coming
  // back) is done when the calibration ends.
  void CalibrationStarts();
  void CalibrationEnds();

  // The value of smo_en saved at a console disconnect.
  std::uint32_t SavedValue() const { return saved_; }
  void SetSavedValue(std::uint32_t v) { saved_ = v; }

  bool Suspended() const { return suspended_ != 0; }
  bool Locked() const { return locked_ != 0; }

 private:
  bool Active() const;
  std::uint32_t SuspendSingleTouch();
  void ResumeSingleTouch();
  void StartRestoreTimer();

  ToolContext& ctx_;
  TimerHost& timers_;
  std::uint32_t suspended_ = 0;
  std::uint32_t wasOn_ = 0;
  std::uint32_t locked_ = 0;
  std::uint32_t screenSaverRunning_ = 0;
  std::uint32_t screenSaverSeen_ = 0;
  std::uint32_t saved_ = 0;
  bool consoleAway_ = false;
  bool restorePending_ = false;  // timer 2 runs
  bool calibrating_ = false;
  std::uint32_t calibrationSaved_ = 0;
  bool resumeAfterCalibration_ = false;
};

// Session codes and power events the rules act on.
namespace wts {
inline constexpr std::uint32_t kConsoleConnect = 1;
inline constexpr std::uint32_t kConsoleDisconnect = 2;
inline constexpr std::uint32_t kSessionLock = 7;
inline constexpr std::uint32_t kSessionUnlock = 8;
}  // namespace wts
namespace pbt {
inline constexpr std::uint32_t kSuspend = 4;
inline constexpr std::uint32_t kResumeSuspend = 7;
}  // namespace pbt

// Starts Windows 7's tablet input service when it is found stopped. Each wait
// for the start is bounded (the wait hint, held to 1..10 s) and so is the
// whole wait (30 s), so a service that never reports running cannot hold the
// GUI thread; a service manager that cannot be opened (missing rights) is
// not asked again, and a service that is not installed is looked for again
// only about once a minute (asking the service manager costs a tray tool's
// idle ticks dearly).
class TabletServiceKeeper {
 public:
  static constexpr std::uint32_t kMinWaitMs = 1000;
  static constexpr std::uint32_t kMaxWaitMs = 10000;
  static constexpr std::uint32_t kMaxTotalWaitMs = 30000;
  // Ticks of timer 1 between two looks for a service not installed.
  static constexpr int kMissingServiceTicks = 100;

  // The waits for a service it started run on `timers` (tool::kServiceWaitTimer),
  // never on the caller's thread.
  TabletServiceKeeper(ServiceControl& services, TimerHost& timers, bool windows7);
  // Timer 1's tick: starts the service when it is stopped, then waits for it
  // on the wait timer; nothing while such a wait is under way.
  void Tick();
  // The wait timer fired: looks at the service again.
  void OnWaitTimer();
  // Started by this keeper and seen running.
  bool SawRunning() const { return sawRunning_; }
  bool Waiting() const { return waiting_; }
  bool GaveUp() const { return managerRefused_; }

 private:
  void WaitNext(const ServiceStatus& status);
  void EndWait(bool running);

  ServiceControl& services_;
  TimerHost& timers_;
  bool windows7_;
  bool managerRefused_ = false;
  int missingWait_ = 0;
  bool waiting_ = false;
  bool sawRunning_ = false;
  std::uint32_t waited_ = 0;
  std::uint32_t thisWait_ = 0;
};

// The link state machine of the main dialog, driven by timer 1: presence on
// "col04", exchanges on "col03", link-up on the thirteenth tick.
class LinkSession {
 public:
  static constexpr int kLinkTicks = 12;

  // `timers` runs the steps of the mode-flag query.
  LinkSession(ToolContext& context, MainView& view, SessionRules& rules, TimerHost& timers, bool windows7or8);
  // The turns it keeps go with it: ToolState forgets them.
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // At start: links at once when "col03" is present (no delay), else shows
  // the unlinked state.
  void Start();
  // Timer 1's link step.
  void Tick();
  // After every link-up (and at start once the dialogs exist), only while
  // linked: starts the mode-flag query. Its pauses and reply waits run on the
  // step timer (tool::kQueryStepTimer), so the GUI thread is never held by
  // them; the result is taken when the last step has run.
  void QueryModeFlagAfterLink(std::uint32_t leadPauseMs = 0);
  // The step timer fired.
  void OnQueryStepTimer() { query_.OnTimer(); }
  bool QueryBusy() const { return query_.Busy(); }
  // A query was cut off, or asked for while another stream had the frame.
  bool QueryOwed() const { return queryOwed_; }
  // The buttons' dialogs and sequences (calibration, settings, reset) talk
  // to the frame on links of their own; the mode-flag query must not
  // interleave with them. HoldFrame ends a query under way at once (its read
  // cancelled, its link closed) and keeps any query from starting;
  // ReleaseFrame hands the frame back, and a query that was cut off or asked
  // for meanwhile then runs again from its start while the frame is linked.
  // Holds nest.
  void HoldFrame();
  void ReleaseFrame();
  // After the multi-touch dialog applied a mode: with mode flag 1 on
  // Windows 7/8 the Settings button follows the single-touch value.
  void ModeApplied(std::uint32_t singleTouch);
  // After the settings dialog: `all_en` enables Calibrate (and Multi-touch on 7/8).
  void TouchEnabledChanged(std::uint32_t allEn);

  bool Linked() const { return ctx_.state.linked; }
  int TickCount() const { return tickCount_; }
  std::uint32_t ModeFlag() const { return modeFlag_; }
  CHidLink& Link() { return link_; }

 private:
  void EnableLinkedButtons();
  void DisableAll();
  void FirmwareGate();
  void LinkUp();
  void Unlink();

  void TakeModeFlag(std::uint32_t result);
  // The reason beside the status line and the tray tooltip, by the link state.
  void ShowDetails();

  ToolContext& ctx_;
  MainView& view_;
  SessionRules& rules_;
  bool windows7or8_;
  CHidLink link_;
  CHidLink queryLink_;  // the mode-flag query's own, so the buttons' exchanges never meet it
  TimedSteps query_;
  int tickCount_ = 0;
  std::uint32_t modeFlag_ = 0;
  bool refused_ = false;
  FrameTurns turns_;
  bool queryOwed_ = false;  // a query was cut off or asked for while the frame was held
};

// Button "校准": timer 1 stops and smo_en is off (when it was on) while the
// calibration screen runs; afterwards timer 1 runs at 500 ms and smo_en comes back.
// `link`, when given, holds the frame for the calibration (no mode-flag query meanwhile).
void BeforeCalibration(ToolContext& context, SessionRules& rules, TimerHost& timers, LinkSession* link = nullptr);
void AfterCalibration(ToolContext& context, SessionRules& rules, TimerHost& timers, LinkSession* link = nullptr);

// Button "设置": in multi-touch mode on Windows 7/8 (smo_en, read with the
// default 0, is not 1) the button opens Windows' own pen and touch settings:
// this is the program started then (control.exe by its full path); nothing
// when the tool's own settings dialog is to open.
std::optional<ProcessLaunch> PenSettingsLaunch(ToolContext& context, bool windows7or8);
// Around the tool's settings dialog: timer 1 stops, and afterwards runs at
// 500 ms; then the restart marker and `all_en` are read back. The frame is
// held for the dialog (no mode-flag query meanwhile).
void BeforeSettings(TimerHost& timers, LinkSession* link = nullptr);
void AfterSettings(ToolContext& context, TimerHost& timers, LinkSession& link, MainView& view);

// Reset to defaults (button "重置"): asks, puts the double-click settings
// back, resets the frame by its generation and logs off when asked to. The
// frame's commands and the pauses after them run on a step timer of the main
// dialog (tool::kResetStepTimer), so the GUI thread is never held by them.
class ResetSequence {
 public:
  ResetSequence(ToolContext& context, TimerHost& timers);
  // The button: asks, writes the registry and starts the frame's part on the
  // session's link, holding the frame for it; `done` runs after its last
  // step. False when nothing was started (declined, or a reset still under way).
  bool Start(LinkSession& session, MainView& view, std::function<void()> done = {});
  void OnStepTimer() { steps_.OnTimer(); }
  bool Busy() const { return steps_.Busy(); }

 private:
  ToolContext& ctx_;
  TimedSteps steps_;
};

}  // namespace tessaron::win
