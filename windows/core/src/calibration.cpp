/*
 * Drives a four-point touch calibration screen. CalLayout places the targets one eighth in from
 * each edge and sizes three rings for each animation phase. CalibrationScreen ties a UI timer, a
 * view and a reader thread on the HID command link together. Open opens the link, starts the tick
 * and reveal timers and launches the reader, which sends the begin step and answers each
 * calibration report with a redraw. Ticks count the countdown down and redraw, and drawMutex_
 * guards the drawing state the reader also changes.
 */
#include "tessaron/windows/calibration.h"

#include <algorithm>

#include <utility>

#include "tessaron/protocol/codec.h"

namespace tessaron::win {

namespace p = tessaron::proto;

// Targets 1 to 4 go clockwise from the top-left; an 800x600 layout puts target 2 at (700, 75). Any
// other number gives (0, 0).
CalPoint CalLayout::Centre(int target) const {
  const int left = w_ / 8;
  const int right = (w_ / 8) * 7;
  const int top = h_ / 8;
  const int bottom = (h_ / 8) * 7;
  switch (target) {
    case 1: return {left, top};
    case 2: return {right, top};
    case 3: return {right, bottom};
    case 4: return {left, bottom};
    default: return {0, 0};
  }
}

// Ring sizes are fractions of the width that change with phase 2 or 3, and any other phase gets
// phase 1's sizes; with w = 960, phase 1 gives {43, 60, 24}.
std::array<int, 3> CalLayout::Rings(int phase) const {
  switch (phase) {
    case 2: return {w_ / 22, w_ / 15, w_ / 48};
    case 3: return {w_ / 22, w_ / 14, w_ / 60};
    default: return {w_ / 22, w_ / 16, w_ / 40};
  }
}

CalColours PickCalColours(bool highContrast, std::uint32_t windowColour, std::uint32_t textColour) {
  // Outside high contrast the default-built colours are used; otherwise the given window and text
  // colours.
  if (!highContrast) return {};
  return {windowColour, textColour, 255};
}

// The countdown is held in half-second ticks, and the integer division rounds down: 7 halves shows
// as 3.
std::wstring CalCountdownText(int halfSeconds) { return std::to_wstring(halfSeconds / 2) + L"  "; }

CalibrationScreen::CalibrationScreen(HidSystem& hid, Pause& pause, TimerHost& timers, CalScreenView& view,
                                     CalLayout layout)
    : timers_(timers), view_(view), layout_(layout), pause_(pause), link_(hid, pause) {
  // Until the reveal timer fires, LastDrawing reports target 1 with the first rings and the full
  // countdown.
  last_.target = 1;
  last_.rings = layout_.FirstRings();
  last_.countdown = CalCountdownText(kCountdownStart);
}

CalibrationScreen::~CalibrationScreen() {
  Close();
  link_.CloseDevice();
}

void CalibrationScreen::Open() {
  opened_ = true;
  // Its result is not used: with no open link the reader's first read gets an invalid-handle code
  // and the reader ends.
  link_.OpenDevice(kCommandCollection);
  // The timers first: a quick frame may have the reader restart timer 1
  // before this thread would come to it.
  timers_.StartTimer(kTickTimer, kTickMs);
  timers_.StartTimer(kRevealTimer, kRevealMs);
  readerRunning_ = true;
  reader_ = std::thread([this] { ReaderMain(); });
}

CalDrawing CalibrationScreen::LastDrawing() const {
  std::lock_guard<std::mutex> lock(drawMutex_);
  return last_;
}

// Must be called with drawMutex_ held; draws the current phase, then steps the phase 1, 2, 3, 1 (3
// % 3 + 1 = 1) and records the drawing as last_.
CalDrawing CalibrationScreen::NextDrawingLocked() {
  CalDrawing d;
  d.target = target_;
  d.rings = layout_.Rings(phase_);
  d.countdown = CalCountdownText(countdown_);
  phase_ = phase_ % 3 + 1;
  last_ = d;
  return d;
}

void CalibrationScreen::Send(const p::Report& command) { link_.WriteReport(command); }

// The reveal timer fires once: it stops itself, shows the view and draws the first rings. Each
// tick spends one half-second of countdown while the command collection is present.
void CalibrationScreen::OnTimer(std::uintptr_t id) {
  if (ended_) return;
  if (id == kRevealTimer) {
    timers_.StopTimer(kRevealTimer);
    view_.Reveal();
    CalDrawing d;
    {
      std::lock_guard<std::mutex> lock(drawMutex_);
      d.target = target_;
      d.rings = layout_.FirstRings();
      d.countdown = CalCountdownText(countdown_);
      last_ = d;
    }
    view_.Draw(d);
    return;
  }
  if (id != kTickTimer) return;
  // A countdown at zero or a lost device cancels the screen; after the end report zeroes the
  // countdown and restarts this timer with kCloseMs, that next tick ends the screen here.
  if (countdown_ != 0 && link_.FindDevice(kCommandCollection)) {
    --countdown_;
    CalDrawing d;
    {
      std::lock_guard<std::mutex> lock(drawMutex_);
      d = NextDrawingLocked();
    }
    view_.Draw(d);
  } else {
    Cancel();
  }
}

void CalibrationScreen::OnEscape() {
  if (!ended_) Cancel();
}

void CalibrationScreen::StopReader() {
  // Set before the event is signalled, so a reader woken by the signal sees the stop.
  stop_ = true;
  // A result dialog on the reader would hold the join for its countdown.
  if (reader_.joinable()) view_.CloseResultDialog();
  // Wakes a reader waiting in AwaitRead with no time-out.
  link_.SignalReadEvent();
  // The reader may be inside a read, a pause or the result dialog: it must
  // have ended before the link is written from here or goes away.
  if (reader_.joinable()) reader_.join();
}

void CalibrationScreen::Close() {
  // ended_ makes repeat calls do nothing; the reader is stopped before the timers and before any
  // reset is written.
  if (ended_) return;
  StopReader();
  timers_.StopTimer(kTickTimer);
  timers_.StopTimer(kRevealTimer);
  // Only a run that never opened the link has nothing to reset.
  if (opened_ && resultFlag_ == 1 && !resetSent_.exchange(true)) {
    // The atomic exchange on resetSent_ lets Close and the reader's end handling send at most one
    // reset between them.
    Send(p::encodeCalReset());
    // The destructor closes the link only after Close, so the reset has these 50 ms first.
    pause_.SleepMs(50);
  }
  ended_ = true;
}

void CalibrationScreen::Cancel() {
  Close();
  view_.EndScreen();
}

// Runs on the reader thread until the device disappears, a read fails or stop_ is set, then clears
// readerRunning_.
void CalibrationScreen::ReaderMain() {
  Send(p::encodeCalStep(p::cal::kBegin));
  for (;;) {
    if (!link_.FindDevice(kCommandCollection)) break;
    p::Report report{};
    // A read that finishes at once is handled straight away; a pending one is waited on with no
    // time-out, until a report arrives or StopReader signals.
    const std::uint32_t code = link_.ReadReport(report);
    bool delivered = code == err::kSuccess;
    if (code == err::kIoPending) {
      // The read has reset the wake-up event: a stop set from here on also
      // signals it, so the wait below cannot miss it.
      if (stop_) break;
      delivered = link_.AwaitRead(kWaitForever);
    }
    if (!delivered || stop_) break;
    HandleReport(report);
  }
  readerRunning_ = false;
}

// Reports are ignored once the countdown has run out or when they are not calibration reports.
// Each point or check step redraws and is answered, followed by a 100 ms pause, and endHandled_
// lets the end step through only once.
void CalibrationScreen::HandleReport(const p::Report& report) {
  if (countdown_ == 0 || report[p::at::kReportIdSlot] != p::kReportId || report[p::at::kGroup] != p::grp::kCalibration)
    return;
  const std::uint8_t step = report[p::at::kParams];
  if (step >= p::cal::kPoint1 && step <= p::cal::kPoint4) {
    CalDrawing d;
    {
      std::lock_guard<std::mutex> lock(drawMutex_);
      target_ = step;
      // Each new target starts again at ring phase 1.
      phase_ = 1;
      d = NextDrawingLocked();
    }
    view_.Draw(d);
    Send(p::encodeCalPointAnswerWindows(step));
    pause_.SleepMs(100);
  } else if (step == p::cal::kCheck) {
    CalDrawing d;
    {
      std::lock_guard<std::mutex> lock(drawMutex_);
      target_ = 0;
      phase_ = 1;
      d = NextDrawingLocked();
    }
    view_.Draw(d);
    Send(p::encodeCalStep(p::cal::kCheck));
    pause_.SleepMs(100);
  } else if (step == p::cal::kEnd && !endHandled_.exchange(true)) {
    timers_.StopTimer(kTickTimer);
    const int deviation = p::calDeviation(report);
    // A way out already under way answers "否" without showing the dialog.
    if (!stop_ && view_.RunResultDialog(deviation)) resultFlag_ = 0;
    if (resultFlag_ == 1 && !resetSent_.exchange(true)) {
      Send(p::encodeCalReset());
      pause_.SleepMs(100);
    }
    // With the countdown at zero, later reports are ignored and the tick that kCloseMs schedules
    // cancels the screen.
    countdown_ = 0;
    if (stop_) return;  // the way out ends the screen itself
    view_.HideScreen();
    timers_.StartTimer(kTickTimer, kCloseMs);
  }
}

std::wstring CalResultPrompt::AccuracyText() const {
  // Above kGoodDeviation the too-large text is shown; otherwise the accuracy is 100 minus the
  // deviation, so 3 gives 97%.
  if (deviation_ > p::kGoodDeviation) return std::wstring(kTooLarge);
  return L"校准精度: " + std::to_wstring(100 - deviation_) + L"% ";
}

std::wstring CalResultPrompt::NoText() const { return L"否 = " + std::to_wstring(remaining_); }

// Counts down once per call and stops at zero; returns true from the call that reaches zero and on
// every call after.
bool CalResultPrompt::Tick() {
  if (remaining_ > 0) --remaining_;
  return remaining_ == 0;
}

// Picks the monitor with the largest overlap with the dialog; on equal areas the first wins, since
// only a larger area replaces it. With no overlap it returns the index of the last monitor marked
// primary, or 0 if none is marked; an empty list also gives 0.
std::size_t CalibrationMonitor(const ScreenRect& dialog, const std::vector<MonitorArea>& monitors) {
  std::size_t best = monitors.size();
  long long bestArea = 0;
  std::size_t primary = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const ScreenRect& m = monitors[i].rect;
    if (monitors[i].primary) primary = i;
    // The sides are zero or negative when the rectangles only touch or lie apart; a dialog
    // spanning 0 to 100 and a monitor spanning 50 to 200 give w = 50.
    const long long w = std::min(dialog.right, m.right) - std::max(dialog.left, m.left);
    const long long h = std::min(dialog.bottom, m.bottom) - std::max(dialog.top, m.top);
    if (w <= 0 || h <= 0) continue;
    if (w * h > bestArea) {
      bestArea = w * h;
      best = i;
    }
  }
  return best < monitors.size() ? best : primary;
}

}  // namespace tessaron::win
