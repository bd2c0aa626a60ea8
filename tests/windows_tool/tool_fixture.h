// The main dialog's world on simulated sides: one frame behind simulated HID
// interfaces, an in-memory registry, recorded OS services and timers, and a
// view that records what the dialog would show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "report_bytes.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/windows/sim_hid.h"
#include "tessaron/windows/sim_os.h"
#include "tessaron/windows/sim_registry.h"
#include "tessaron/windows/tool_session.h"

namespace tessaron::win {

class RecordingView : public MainView {
 public:
  void SetStatus(std::wstring_view text) override { statuses.emplace_back(text); }
  void EnableButton(MainButton button, bool enable) override { buttons[button] = enable; }
  void SetMultiTouchText(std::wstring_view text) override { multiTouchText = text; }
  void HideVersionDialog() override { ++versionHides; }
  void Warn(std::wstring_view text) override { warnings.emplace_back(text); }
  bool AskYesNo(std::wstring_view line1, std::wstring_view line2) override {
    asked.push_back(std::wstring(line1) + L"|" + std::wstring(line2));
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::uint32_t SingleTouchValue() override { return singleTouch; }
  void ShowLinkDetails(std::wstring_view r, std::wstring_view tip) override {
    reason = r;
    trayTip = tip;
  }

  std::wstring Status() const { return statuses.empty() ? L"" : statuses.back(); }
  bool Enabled(MainButton b) const {
    auto it = buttons.find(b);
    return it != buttons.end() && it->second;
  }
  bool AllDisabled() const {
    for (auto b : {MainButton::Calibrate, MainButton::Settings, MainButton::MultiTouch, MainButton::Reset}) {
      if (Enabled(b)) return false;
    }
    return true;
  }

  std::vector<std::wstring> statuses;
  std::map<MainButton, bool> buttons;
  std::wstring multiTouchText = std::wstring(kMultiTouchText);
  int versionHides = 0;
  std::vector<std::wstring> warnings;
  std::vector<std::wstring> asked;
  std::deque<bool> answers;
  std::uint32_t singleTouch = 1;
  std::wstring reason, trayTip;
};

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture() : frame(Config()) {
    hid.AttachFrame(frame);
    // Unanswered reads report their time-out without a whole second of waiting.
    hid.SetWaitLimit(std::chrono::milliseconds(30));
  }
  static sim::FrameConfig Config() {
    sim::FrameConfig c;
    c.release = 0x2010;
    return c;
  }

  std::uint32_t SmoEn(std::uint32_t def = 0xDEAD) const {
    return registry.Dword(reg::kServiceKey, reg::kSmoEn).value_or(def);
  }
  void SetSmoEn(std::uint32_t v) { registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, v); }

  // The commands the frame received, without byte 0, as "group sub ..." in hex
  // up to the last non-zero byte.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const auto& r : frame.received()) out.push_back(test::hex(r.report));
    return out;
  }

  // Fires a step timer until its sequence has run (its pauses pass at once).
  template <class Fire>
  void RunSteps(SimTimerHost& host, std::uintptr_t id, Fire fire) {
    for (int i = 0; i < 100000 && host.Running(id); ++i) fire();
  }

  sim::SimFrame frame;
  SimHidSystem hid;
  SimRegistry registry;
  SimOsServices os;
  ToolState state;
  ToolContext ctx{hid, registry, os, state};
  SimTimerHost timers;
  RecordingView view;
};

}  // namespace tessaron::win
