// The version dialog's data (CVelmira_ver): the frame's identity as the
// version query reads it on the main dialog's link, and the lines it shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/timed_steps.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::win {

struct FrameIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t release = 0;
  std::uint32_t serial = 0;        // identity bytes 8..11
  std::uint32_t serialSuffix = 0;  // bytes 5..7
  std::uint32_t batchCode = 0;     // byte 17
  std::uint32_t batchHigh = 0;     // 16 bits from bytes 14..16
  std::uint32_t batchLow = 0;      // 20 bits from bytes 12..14
  std::string model;               // model reply text (system ANSI code page); kept until replaced
};

// Release numbers whose frames name their model (A3 01).
bool HasModelName(std::uint16_t release);

// The version link's sequence (a click on the main dialog's version link):
// open "col03", the attributes, then for release 0x2018 and later the
// identity record (A3 00), and the model name (A3 01) for the model ranges,
// close, and show the dialog. Identity values not read are 0. The exchanges
// wait for their replies on a step timer, not on the GUI thread.
class VersionQuery {
 public:
  // How often a sequence waiting for its turn at the frame looks again.
  static constexpr std::uint32_t kTurnLookMs = 50;
  // With `state`, the sequence waits for its turn at the frame
  // (ToolState::turns) and holds it to its end.
  VersionQuery(HidSystem& hid, Pause& pause, TimerHost& timers, std::uintptr_t stepTimer, ToolState* state = nullptr);
  // Starts the sequence into `identity`; `done` runs after the close. A
  // click while a sequence runs starts nothing (false).
  bool Start(FrameIdentity& identity, std::function<void()> done);
  // The step timer fired.
  void OnStepTimer() { steps_.OnTimer(); }
  bool Busy() const { return steps_.Busy(); }
  // Its link to the frame is open: it is talking to the frame.
  bool Sending() const { return link_.IsOpen(); }
  // The dialog goes: the sequence ends where it stands, the link is closed.
  void Stop();

 private:
  void Queue(FrameIdentity& identity, std::function<void()> done);

  CHidLink link_;
  TimedSteps steps_;
  ToolState* state_;
};

// Lines 1032..1036 of the version dialog; `model` is the model text already
// converted from the ANSI code page.
std::array<std::wstring, 5> VersionLines(const FrameIdentity& identity, const std::wstring& model);

inline constexpr std::wstring_view kProgramVersionLine = L"服务程序版本: 2.1.5.8";

}  // namespace tessaron::win
