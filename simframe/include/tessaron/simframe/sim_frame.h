// A model of the touch frame's side of the report protocol.
//
// One SimFrame answers commands the way the frame does, with configurable
// identity, light barrier and faults. It is thread-safe: a reader thread and
// a writer thread of a transport may use it at the same time.
//
// Its output has two views:
//  - currentInput(): the input report that stays in place until the frame
//    replaces it (what a hiddev poller sees; zeros before the first reply);
//  - takeInput()/waitInput(): every report the frame sent, in order, once
//    each (what a reader of interrupt-IN reports sees).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"

namespace tessaron::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct FrameConfig {
  // USB identity (hiddev device info / Windows HID attributes).
  std::uint16_t vendorId = proto::kFamilyVendorId;
  std::uint16_t productId = 0x0001;
  std::uint16_t release = 0x3012;  // four hex digits, one per version component
  // Identity record (A3 80) and model name (A3 81).
  proto::IdentityRecord identity{0x030201, 0x11223344, 1, 0xDBCA, 0x12345};
  std::string modelName = "TS-2200";
  // Rotation codes 0..3.
  std::uint8_t defaultRotation = 0;
  // Light barrier: counts, ADC line settings and the level curve.
  std::uint16_t xTotal = 96;
  std::uint16_t yTotal = 54;
  proto::AdcSettings adc = proto::kDefaultAdc;
  // Level and AGC of one light before offsets; the default is a gentle wave.
  std::function<proto::LevelEntry(std::uint8_t axis, std::uint16_t light)> levelCurve;
  // Calibration: the deviation bytes of the end notice, and how long the
  // "user" takes to touch each target before the frame sends the notice.
  std::uint8_t calDeviation4 = 0xFE;
  std::uint8_t calDeviation5 = 0x03;
  milliseconds touchDelay{0};
  // The notice after each target waits for touchTarget() (the demo's click),
  // as a frame waits for a finger, instead of following after touchDelay:
  // point 1 comes with the begin notice, points 2..4 and the check each after
  // the touch of the target shown before them.
  bool waitForTouch = false;
  // Older groups used by the Windows tool.
  proto::RightButtonState rightButton{1500, 3, true};
  bool touchOn = true;
  std::uint8_t modeFlag = 0;  // byte 5 of the reply to 08
  // Faults.
  bool silent = false;       // takes commands, never answers
  milliseconds replyDelay{0};  // every answer appears this much later
};

// Where the frame's calibration run stands.
enum class CalStage {
  Idle,        // no run, or the last one ended
  AwaitPoint,  // notice for point awaitedPoint sent; waiting for the host's answer
  AwaitCheck,  // check notice sent; waiting for the answer with the geometry
  AwaitVerdict,  // end notice sent; waiting for save (01 FF) or reset (01 06)
};

struct CalibrationStatus {
  CalStage stage = CalStage::Idle;
  int awaitedPoint = 0;                     // 1..4 while AwaitPoint
  std::vector<proto::Report> answers;       // host answers the frame accepted, in order
  std::optional<proto::CalGeometry> geometry;  // from the Linux check answer
  int saves = 0;                            // 01 FF received after an end notice
  int resets = 0;                           // 01 06 received (at any time)
};

struct LightStatus {
  int offset = 0;
  bool disabled = false;
};

class SimFrame {
 public:
  explicit SimFrame(FrameConfig config = {});
  SimFrame(const SimFrame&) = delete;
  SimFrame& operator=(const SimFrame&) = delete;

  // ---- the host's side ------------------------------------------------------
  // One output report from the host; byte 0 may be 0 (hiddev) or 0xFC
  // (Windows). Returns false, recording nothing, while unplugged.
  bool receive(const proto::Report& command);

  // The input report in place now (due delayed answers are applied first).
  proto::Report currentInput();
  // The next report not yet taken, if any is due.
  std::optional<proto::Report> takeInput();
  // As takeInput, waiting up to `timeout` for one; nullopt on time-out or unplug.
  std::optional<proto::Report> waitInput(milliseconds timeout);

  // ---- the test's and demo's side -------------------------------------------
  void setPlugged(bool plugged);
  bool plugged() const;
  void setSilent(bool silent);
  void setReplyDelay(milliseconds delay);
  void setTouchDelay(milliseconds delay);
  void setWaitForTouch(bool wait);
  // The target is touched: the point notice held for it goes out. False when
  // no notice was waiting for a touch.
  bool touchTarget();
  void setRelease(std::uint16_t release);
  void setLightCounts(std::uint16_t xTotal, std::uint16_t yTotal);
  void setCalDeviation(std::uint8_t b4, std::uint8_t b5);
  void setModeFlag(std::uint8_t flag);
  FrameConfig config() const;

  // Sends a report as if the frame produced it by itself (not while unplugged).
  void inject(const proto::Report& report);

  // ---- for a transport that waits for output ----------------------------------
  // Called, with the frame's lock held, whenever the frame queues a report or
  // is plugged in or out; it must not call back into the frame.
  void setOutputListener(std::function<void()> listener);
  // When the next report that is still held back (reply or touch delay) falls due.
  std::optional<Clock::time_point> nextDue() const;

  struct Received {
    proto::Report report;
    Clock::time_point at;
  };
  // Every command received, in order, with its arrival time.
  std::vector<Received> received() const;
  void clearReceived();
  // Blocks until at least `count` commands have been received in total.
  bool waitReceived(std::size_t count, milliseconds timeout) const;

  // State the commands changed.
  std::optional<proto::TouchSettings> touchSettings() const;  // last A2 00
  std::uint8_t rotation() const;
  proto::AdcSettings adc() const;
  LightStatus light(std::uint8_t axis, std::uint16_t index) const;  // defaults for no such light
  CalibrationStatus calibration() const;
  proto::RightButtonState rightButton() const;
  bool touchOn() const;
  std::optional<bool> singleTouchMode() const;  // last 30 00, if any
  int keepAlives() const;                       // FF 01 received
  int resets() const;                           // 10 00 received
  int beforeResets() const;                     // A2 03 received

 private:
  struct Pending {
    proto::Report report;
    Clock::time_point due;
  };
  void answer(const proto::Report& r, milliseconds extraDelay = milliseconds{0});  // needs mutex_
  void handle(const proto::Report& cmd);                      // needs mutex_
  void handleCalibration(const proto::Report& cmd);           // needs mutex_
  void afterTouch(const proto::Report& notice);               // needs mutex_
  void handleSettings(const proto::Report& cmd);              // needs mutex_
  void handleLevels(const proto::Report& cmd);                // needs mutex_
  proto::LightState lightState(std::uint8_t axis, std::uint16_t index) const;  // needs mutex_
  proto::LevelEntry levelOf(std::uint8_t axis, std::uint16_t index) const;    // needs mutex_
  void settle(Clock::time_point now);                          // needs mutex_
  void restoreDefaults();                                      // needs mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  FrameConfig cfg_;
  bool plugged_ = true;
  std::deque<Pending> pending_;       // answers not yet due
  std::deque<proto::Report> queue_;   // due answers not yet taken
  proto::Report current_{};
  std::vector<Received> received_;
  std::function<void()> outputListener_;

  std::optional<proto::TouchSettings> touch_;
  std::uint8_t rotation_ = 0;
  std::vector<LightStatus> xLights_, yLights_;
  int xBlock_ = 0, yBlock_ = 0;  // next level block to send, per axis
  CalibrationStatus cal_;
  std::optional<proto::Report> heldForTouch_;  // a point notice waiting for touchTarget()
  proto::RightButtonState rightButton_;
  bool touchOn_ = true;
  std::optional<bool> singleTouch_;
  int keepAlives_ = 0, resets_ = 0, beforeResets_ = 0;
};

}  // namespace tessaron::sim
