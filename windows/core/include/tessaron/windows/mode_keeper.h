// The multi-touch dialog's behaviour (CVelmira_smo), apart from its
// controls: the touch mode stored as smo_en/smo_num, command 30 for frames of
// release 0x2023 and later at every link and apply, and the single-touch
// keep-alive FF 01 every 500 ms for releases 0x2005..0x2022 while smo_en is
// non-zero. Its timer runs also while the dialog is hidden.
#pragma once

#include <cstdint>
#include <string_view>

#include <optional>

#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/timed_steps.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::win {

inline constexpr std::wstring_view kModeText7or8 =
    L"在Win7/8中，您可以使用多点操作，手势识别，和平滑的触摸轨迹，我们建议您启用此功能。";
inline constexpr std::wstring_view kModeTextOther = L"除Win7/8外，不支持多点触控功能。";

// What the dialog shows: box 1030 "启用多点触控" is ticked when singleTouch is 0.
struct ModeChoice {
  std::uint32_t singleTouch = 1;
  std::uint32_t level = 5;
};

class ModeKeeper {
 public:
  static constexpr int kLinkTicks = 14;
  static constexpr std::uint32_t kMinLevel = 4;
  static constexpr std::uint32_t kMaxLevel = 6;
  // How often a mode command waiting for its turn at the frame looks again.
  static constexpr std::uint32_t kTurnLookMs = 50;

  ModeKeeper(ToolContext& context, TimerHost& timers);

  // Initialisation: the stored choice, the link at once when "col03" is
  // present (command 30 for release 0x2023 and later), then timer 2 at 500 ms.
  void Start();
  // Timer 2. Returns true when the dialog is to hide (the frame went away).
  bool Tick();
  // "应用": stores the choice and sends command 30 to a frame that takes it.
  // Returns the single-touch value chosen.
  std::uint32_t Apply(bool multiTouchTicked, std::uint32_t level);
  // The stored choice (smo_en, default 1; smo_num, default 5).
  ModeChoice Stored();
  // Takes the stored choice as its own, as whenever the dialog becomes visible.
  ModeChoice Refresh();

  std::uint32_t SingleTouch() const { return singleTouch_; }
  std::uint32_t Level() const { return level_; }
  bool Linked() const { return linked_; }
  int TickCount() const { return tickCount_; }
  // The dialog is about to go: the presence link is closed.
  void Stop();
  // The step timer (tool::kModeStepTimer) fired.
  void OnStepTimer() { steps_.OnTimer(); }
  // A mode command or a close is still waiting out its pauses.
  bool Busy() const { return steps_.Busy(); }
  // A mode command's link to the frame is open: it is talking to the frame.
  bool Sending() const { return sendLink_.IsOpen(); }

 private:
  void LinkUp();
  // Command 30 once per link of a frame that takes it: the frame is linked
  // here and by the main dialog, whose link-up has read the release number.
  // Whichever of the two links last sends it.
  void SendModeIfOwed();
  // Writes one command through a link of its own on "col03" (no reply read):
  // open, 50 ms, write, 50 ms, close, the pauses waited out on the step timer;
  // it waits for its turn at the frame (ToolState::turns) first.
  void SendModeCommand(const proto::Report& command);

  ToolContext& ctx_;
  TimerHost& timers_;
  CHidLink link_;
  CHidLink sendLink_;
  TimedSteps steps_;
  // The main dialog's link (ToolState::linkSerial) that got command 30.
  std::optional<std::uint32_t> modeSentFor_;
  int tickCount_ = 0;
  bool linked_ = false;
  std::uint32_t singleTouch_ = 1;
  std::uint32_t level_ = 5;
};

}  // namespace tessaron::win
