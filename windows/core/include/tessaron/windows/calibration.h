// The Windows calibration screen's decisions, apart from its window: the
// layout of targets, rings and texts on the primary screen, the reader thread
// that answers the frame's notices, the countdown, Escape and the end of the
// run. CVelmira_Cal (windows/tool) draws what CalScreenView::Draw is given and
// forwards its timers and keys here.
//
// Threads: Open, OnTimer, OnEscape and the destructor run on the screen's GUI
// thread; the reader thread calls the view's Draw, RunResultDialog and
// HideScreen and starts and stops timer 1. Every way out ends the reader
// thread (it is joined, not merely signalled) before the link is touched by
// the GUI thread again or goes away.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tessaron/protocol/report.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/os_services.h"

namespace tessaron::win {

struct CalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CalPoint& o) const { return x == o.x && y == o.y; }
};

// Sizes and places on a W x H primary screen (integer divisions throughout).
class CalLayout {
 public:
  CalLayout(int width, int height) : w_(width), h_(height) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  // Target 1..4 clockwise from the top-left, one eighth in from the edges.
  CalPoint Centre(int target) const;
  // Half the length of the cross's arms along each axis.
  int CrossHalf() const { return (w_ / 20) / 2; }
  // Diameter of the disc that erases a centre.
  int EraseDiameter() const { return w_ / 8; }
  // The three ring diameters drawn in animation phase 1..3: the fixed ring
  // first, then the outer and the inner one.
  std::array<int, 3> Rings(int phase) const;
  // The rings of the very first drawing.
  std::array<int, 3> FirstRings() const { return {w_ / 22, w_ / 14, w_ / 60}; }
  CalPoint CountdownOrigin() const { return {w_ / 2 - 60, h_ / 2 - 60}; }
  CalPoint HintOrigin() const { return {w_ / 2 - 200, h_ / 2 + 100}; }

 private:
  int w_;
  int h_;
};

// A rectangle in virtual-screen coordinates (right and bottom exclusive, as
// Windows' RECT); the primary monitor's top-left corner is 0,0.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const ScreenRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
struct MonitorArea {
  ScreenRect rect;
  bool primary = false;
};

// The monitor the calibration screen covers: the one that holds the largest
// part of the main dialog's rectangle (the first such in `monitors` on a
// tie); the primary one when the dialog lies on none (off-screen). The
// targets and the answers are then in that monitor's own terms (sixteenths of
// its width and height, CalLayout of its size). Returns an index into
// `monitors`, which must not be empty.
std::size_t CalibrationMonitor(const ScreenRect& dialog, const std::vector<MonitorArea>& monitors);

// Colours, faces and texts of the screen.
namespace cal_look {
inline constexpr std::uint32_t kBackground = Rgb(100, 100, 255);
inline constexpr std::uint32_t kForeground = Rgb(255, 255, 255);
inline constexpr std::uint8_t kAlpha = 120;
inline constexpr int kCrossPenWidth = 2;
inline constexpr int kRingPenWidth = 4;
inline constexpr std::wstring_view kFace = L"黑体";
inline constexpr int kCountdownPoints = 100;
inline constexpr int kHintPoints = 50;
inline constexpr std::wstring_view kHint = L"按ESC键退出";
}  // namespace cal_look

// The screen's colours and opacity. Under high contrast the user's window and
// text colours, fully opaque: a pale blue veil would hide the targets.
struct CalColours {
  std::uint32_t background = cal_look::kBackground;
  std::uint32_t foreground = cal_look::kForeground;
  std::uint8_t alpha = cal_look::kAlpha;
  bool operator==(const CalColours& o) const {
    return background == o.background && foreground == o.foreground && alpha == o.alpha;
  }
};
CalColours PickCalColours(bool highContrast, std::uint32_t windowColour, std::uint32_t textColour);

// One drawing: erase the four centres, then (target 1..4) the cross and the
// rings at that target, then the countdown text and the hint.
struct CalDrawing {
  int target = 1;  // 0: no target highlighted (after the check notice)
  std::array<int, 3> rings{};
  std::wstring countdown;  // seconds left and two blanks, e.g. "30  "
};

// The countdown text for `halfSeconds` left.
std::wstring CalCountdownText(int halfSeconds);

// What the screen's window does for the run.
class CalScreenView {
 public:
  virtual ~CalScreenView() = default;
  // Makes the window visible (alpha 120) and fills it with the background.
  virtual void Reveal() = 0;
  // Either thread; the view keeps the last drawing to repaint an uncovered window.
  virtual void Draw(const CalDrawing& drawing) = 0;
  // Reader thread: the result dialog, modal; true when the user keeps the
  // new calibration ("是").
  virtual bool RunResultDialog(int deviation) = 0;
  // Reader thread: hides the screen behind the answer; must not wait for the
  // GUI thread.
  virtual void HideScreen() = 0;
  // GUI thread: ends the screen's modal loop (the dialog's Cancel).
  virtual void EndScreen() = 0;
  // Any thread: the result dialog, open or about to open, answers "否" at
  // once, so that a way out need not wait for its countdown. Called before
  // the reader is joined.
  virtual void CloseResultDialog() = 0;
};

class CalibrationScreen {
 public:
  static constexpr std::uintptr_t kTickTimer = 1;    // 500 ms; 100 ms after the answer
  static constexpr std::uintptr_t kRevealTimer = 10;  // 50 ms, once
  static constexpr std::uint32_t kTickMs = 500;
  static constexpr std::uint32_t kRevealMs = 50;
  static constexpr std::uint32_t kCloseMs = 100;
  static constexpr int kCountdownStart = 60;  // half-seconds

  // `pause` makes the pauses after the answers and the reset, on either thread.
  CalibrationScreen(HidSystem& hid, Pause& pause, TimerHost& timers, CalScreenView& view, CalLayout layout);
  // Close(), then closes the link.
  ~CalibrationScreen();
  CalibrationScreen(const CalibrationScreen&) = delete;
  CalibrationScreen& operator=(const CalibrationScreen&) = delete;

  // The window exists: open the link, start the reader and timers 1 and 10.
  void Open();
  void OnTimer(std::uintptr_t id);
  void OnEscape();
  // The window goes without a cancel (the program's close message, the end
  // of the session): as Escape, the reader is joined and the reset goes out
  // once unless the calibration was kept, but the view is not asked to end.
  void Close();

  const CalLayout& Layout() const { return layout_; }
  // The last drawing (for a repaint).
  CalDrawing LastDrawing() const;
  // 1 until the user keeps the new calibration.
  std::uint8_t ResultFlag() const { return resultFlag_; }
  bool ReaderRunning() const { return readerRunning_; }

 private:
  void ReaderMain();
  void HandleReport(const proto::Report& report);
  // Draws at the current target and phase and advances the phase.
  CalDrawing NextDrawingLocked();
  void Send(const proto::Report& command);
  void StopReader();
  void Cancel();

  TimerHost& timers_;
  CalScreenView& view_;
  CalLayout layout_;
  Pause& pause_;
  CHidLink link_;

  mutable std::mutex drawMutex_;  // target, phase, last drawing
  int target_ = 1;
  int phase_ = 1;
  CalDrawing last_;

  std::atomic<int> countdown_{kCountdownStart};
  std::atomic<std::uint8_t> resultFlag_{1};
  std::atomic<bool> endHandled_{false};
  std::atomic<bool> resetSent_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> readerRunning_{false};
  bool ended_ = false;
  bool opened_ = false;
  std::thread reader_;
};

// The result dialog's texts and countdown.
class CalResultPrompt {
 public:
  static constexpr int kCountdownStart = 10;
  static constexpr std::uint32_t kTickMs = 1000;
  static constexpr std::wstring_view kQuestion = L"保存校准结果吗？";
  static constexpr std::wstring_view kTooLarge = L"校准误差过大，建议重新校准。";

  explicit CalResultPrompt(int deviation) : deviation_(deviation) {}
  // The first line: the accuracy, or the advice to calibrate again.
  std::wstring AccuracyText() const;
  // The No button's text for the seconds left.
  std::wstring NoText() const;
  // One second passed; true when the dialog closes now (as No).
  bool Tick();

 private:
  int deviation_;
  int remaining_ = kCountdownStart;
};

}  // namespace tessaron::win
