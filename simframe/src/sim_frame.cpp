/*
 * Models the frame's side of the report protocol. receive() logs each command and hands it to
 * handle(), which dispatches on the group byte to the calibration, settings and level handlers.
 * Every reply goes through answer(), which stamps the report ID and files it in pending_ by due
 * time. settle() then moves due replies into queue_ and current_, and currentInput(), takeInput()
 * and waitInput() call it before they read. The private helpers expect mutex_ to be held already.
 * The calibration run in cal_ moves forward only when the exact awaited answer arrives.
 */
#include "tessaron/simframe/sim_frame.h"

#include <algorithm>
#include <cmath>

namespace tessaron::sim {
namespace p = tessaron::proto;

namespace {

// A gentle wave, different per axis, so that a graph of it is recognisable.
p::LevelEntry defaultCurve(std::uint8_t axis, std::uint16_t light) {
  // The Y wave is 130 ± 40 with a period of 30 lights, so light 0 gives level 170 and AGC 12. The
  // X wave is 150 ± 50 with a period of 48, so light 12 gives sin = 1, level 200 and AGC 10 + 84 %
  // 20 = 14.
  const double pi = 3.14159265358979323846;
  if (axis == p::kAxisY) {
    const int level = 130 + int(std::lround(40.0 * std::cos(2.0 * pi * light / 30.0)));
    return {std::uint8_t(level), std::uint8_t(12 + (light * 5) % 17)};
  }
  const int level = 150 + int(std::lround(50.0 * std::sin(2.0 * pi * light / 48.0)));
  return {std::uint8_t(level), std::uint8_t(10 + (light * 7) % 20)};
}

// This is the ceiling of total / kLevelEntries, never below 1, so the modulo in handleLevels never
// divides by zero. With 27 entries per block, 96 lights give (96 + 26) / 27 = 4 blocks.
int blocksFor(std::uint16_t total) { return std::max(1, (int(total) + p::kLevelEntries - 1) / p::kLevelEntries); }

// The Windows answer to a point notice carries the target in sixteenths; the
// Linux answer carries nothing. Anything else is not the right answer.
bool isRightPointAnswer(const p::Report& cmd, int n) {
  // Byte 0 is zeroed in the copies so that a hiddev prefix (0) and a Windows prefix (0xFC) compare
  // alike; every other byte must match one of the two forms exactly.
  const auto expected = p::encodeCalPointAnswerWindows(n);
  p::Report bare = cmd, winForm = cmd;
  bare[p::at::kReportIdSlot] = 0;
  winForm[p::at::kReportIdSlot] = 0;
  return bare == p::encodeCalStep(std::uint8_t(n)) || winForm == expected;
}

}  // namespace

SimFrame::SimFrame(FrameConfig config) : cfg_(std::move(config)) {
  // The default wave is used when no curve is given, so levelOf can always call levelCurve.
  if (!cfg_.levelCurve) cfg_.levelCurve = defaultCurve;
  restoreDefaults();
}

// Resets rotation, per-light offsets and disables, both level-block cursors, the right-button
// state and touch enable to the configured values. It leaves the calibration status, counters,
// stored touch settings, single-touch mode and cfg_.adc as they are. It runs from the constructor
// and on the 10 00 reset.
void SimFrame::restoreDefaults() {
  rotation_ = cfg_.defaultRotation;
  xLights_.assign(cfg_.xTotal, LightStatus{});
  yLights_.assign(cfg_.yTotal, LightStatus{});
  xBlock_ = yBlock_ = 0;
  rightButton_ = cfg_.rightButton;
  touchOn_ = cfg_.touchOn;
}

// ---- host side --------------------------------------------------------------------

bool SimFrame::receive(const p::Report& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!plugged_) return false;
  // The command is logged before it is handled, and the notify below wakes waitReceived.
  received_.push_back({command, Clock::now()});
  handle(command);
  changed_.notify_all();
  return true;
}

p::Report SimFrame::currentInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Applying due delayed answers first means a poller sees a delayed reply as soon as its time has
  // passed.
  settle(Clock::now());
  return current_;
}

std::optional<p::Report> SimFrame::takeInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  settle(Clock::now());
  if (queue_.empty()) return std::nullopt;
  p::Report r = queue_.front();
  queue_.pop_front();
  return r;
}

std::optional<p::Report> SimFrame::waitInput(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto now = Clock::now();
    settle(now);
    if (!plugged_) return std::nullopt;
    if (!queue_.empty()) {
      p::Report r = queue_.front();
      queue_.pop_front();
      return r;
    }
    if (now >= deadline) return std::nullopt;
    // Nothing notifies when a pending answer falls due, so the wait ends at the earliest due time
    // and the loop runs settle() again. Otherwise it ends at the deadline.
    auto wake = deadline;
    if (!pending_.empty()) wake = std::min(wake, pending_.front().due);
    changed_.wait_until(lock, wake);
  }
}

// Moves every due answer in order. current_ is left holding the last one moved, and queue_ keeps
// them all for takeInput.
void SimFrame::settle(Clock::time_point now) {
  bool moved = false;
  while (!pending_.empty() && pending_.front().due <= now) {
    current_ = pending_.front().report;
    queue_.push_back(current_);
    pending_.pop_front();
    moved = true;
  }
  if (moved) changed_.notify_all();
}

void SimFrame::afterTouch(const p::Report& notice) {
  // While waiting for a touch, the notice replaces any held one until touchTarget(). Otherwise it
  // falls due after touchDelay plus replyDelay.
  if (cfg_.waitForTouch)
    heldForTouch_ = notice;
  else
    answer(notice, cfg_.touchDelay);
}

void SimFrame::answer(const p::Report& r, milliseconds extraDelay) {
  // A silent frame drops the answer before it is scheduled, so it never reaches pending_, queue_
  // or the listener.
  if (cfg_.silent) return;
  p::Report out = r;
  out[p::at::kReportIdSlot] = p::kReportId;
  const auto now = Clock::now();
  // Example: with replyDelay 0 and touchDelay 200 ms, the begin notice is due now and a following
  // point notice is due 200 ms later.
  const Pending item{out, now + cfg_.replyDelay + extraDelay};
  // Keep the answers in due order; equal times keep their sending order.
  auto it = std::upper_bound(pending_.begin(), pending_.end(), item.due,
                             [](Clock::time_point due, const Pending& p) { return due < p.due; });
  pending_.insert(it, item);
  // Settling here puts an answer with no delay into queue_ before receive() returns.
  settle(now);
  // The listener runs with mutex_ held, once per scheduled answer, even if the answer is still
  // pending.
  if (outputListener_) outputListener_();
}

void SimFrame::handle(const p::Report& cmd) {
  switch (cmd[p::at::kGroup]) {
    case p::grp::kCalibration: handleCalibration(cmd); break;
    case p::grp::kRightButtonParams:
      // Duration and range change only when the report decodes. The on flag is left alone.
      if (auto rb = p::decodeRightButtonParams(cmd)) {
        rightButton_.durationMs = rb->durationMs;
        rightButton_.range = rb->range;
      }
      break;
    case p::grp::kRightButtonQuery: answer(p::encodeRightButtonReply(rightButton_)); break;
    // Any nonzero byte 2 enables, and zero disables. The same rule applies to touch enable.
    case p::grp::kRightButtonEnable: rightButton_.on = cmd[2] != 0; break;
    case p::grp::kTouchEnable: touchOn_ = cmd[2] != 0; break;
    case p::grp::kTouchQuery: answer(p::encodeTouchReply(touchOn_)); break;
    case p::grp::kModeFlagQuery: answer(p::encodeModeFlagReply(cfg_.modeFlag)); break;
    case p::grp::kReset:
      // Only the exact reset sub counts and restores defaults. Other subs of this group do
      // nothing.
      if (cmd[p::at::kSub] == p::kResetSub) {
        ++resets_;
        restoreDefaults();
      }
      break;
    case p::grp::kTouchMode:
      // Any payload other than kModeSingleTouch sets the mode to false rather than leaving it
      // unset.
      if (cmd[p::at::kSub] == p::kTouchModeSub) singleTouch_ = cmd[p::at::kPayload] == p::kModeSingleTouch;
      break;
    case p::grp::kKeepAlive:
      if (cmd[p::at::kSub] == p::kKeepAliveSub) ++keepAlives_;
      break;
    case p::grp::kSettings: handleSettings(cmd); break;
    case p::grp::kIdentity:
      // A sub matching neither query gets no reply.
      if (cmd[p::at::kSub] == p::identity::kQuery) answer(p::encodeIdentityReply(cfg_.identity));
      if (cmd[p::at::kSub] == p::identity::kModelQuery) answer(p::encodeModelReply(cfg_.modelName));
      break;
    case p::grp::kLevels: handleLevels(cmd); break;
    case p::grp::kRotation:
      // A decodable set takes priority over the queries, and a decoded code above 3 is dropped
      // without a reply.
      if (auto code = p::decodeRotationSet(cmd)) {
        if (*code <= 3) rotation_ = *code;
      } else if (cmd[p::at::kSub] == p::rotation::kQueryCurrent) {
        answer(p::encodeRotationReply(false, rotation_));
      } else if (cmd[p::at::kSub] == p::rotation::kQueryDefault) {
        answer(p::encodeRotationReply(true, cfg_.defaultRotation));
      }
      break;
    default: break;  // unknown groups are ignored, as the frame does
  }
}

void SimFrame::handleCalibration(const p::Report& cmd) {
  const std::uint8_t step = cmd[p::at::kParams];
  switch (step) {
    case p::cal::kBegin:
      cal_.stage = CalStage::AwaitPoint;
      cal_.awaitedPoint = 1;
      cal_.answers.clear();
      cal_.geometry.reset();
      // The begin notice always goes out at once, after replyDelay only.
      answer(p::encodeCalNotice(p::cal::kBegin));
      // A frame that waits for a finger asks for the first target at once and
      // sends each next notice when the target shown has been touched.
      if (cfg_.waitForTouch)
        answer(p::encodeCalNotice(p::cal::kPoint1));
      else
        afterTouch(p::encodeCalNotice(p::cal::kPoint1));
      break;
    case p::cal::kPoint1:
    case p::cal::kPoint2:
    case p::cal::kPoint3:
    case p::cal::kPoint4:
      // Any answer out of stage, for the wrong point or in the wrong form is dropped silently.
      // Example: after point 2 is accepted, awaitedPoint is 3, so a repeated point 2 is ignored.
      // An accepted step therefore equals a number from 1 to 4.
      if (cal_.stage != CalStage::AwaitPoint || step != cal_.awaitedPoint || !isRightPointAnswer(cmd, step)) break;
      cal_.answers.push_back(cmd);
      if (step < 4) {
        cal_.awaitedPoint = step + 1;
        afterTouch(p::encodeCalNotice(std::uint8_t(step + 1)));
      } else {
        // After the fourth point, the check notice comes after a touch, or after touchDelay.
        cal_.stage = CalStage::AwaitCheck;
        cal_.awaitedPoint = 0;
        if (cfg_.waitForTouch)
          afterTouch(p::encodeCalNotice(p::cal::kCheck));  // the fourth target is touched first
        else
          answer(p::encodeCalNotice(p::cal::kCheck), cfg_.touchDelay);
      }
      break;
    case p::cal::kCheck:
      if (cal_.stage != CalStage::AwaitCheck) break;
      cal_.answers.push_back(cmd);
      // Geometry is kept only when the answer decodes with a nonzero width or height. An all-zero
      // geometry leaves it unset.
      if (auto g = p::decodeCalCheckAnswer(cmd); g && (g->width != 0 || g->height != 0)) cal_.geometry = g;
      cal_.stage = CalStage::AwaitVerdict;
      // The end notice carries the configured deviation bytes and no touch delay.
      answer(p::encodeCalEndNotice(cfg_.calDeviation4, cfg_.calDeviation5));
      break;
    case p::cal::kReset:
      // A reset is counted in any stage and drops a held notice. Notices already in pending_ still
      // go out.
      ++cal_.resets;
      cal_.stage = CalStage::Idle;
      heldForTouch_.reset();
      break;
    case p::cal::kSave:
      // A save counts only after an end notice. At other times it is ignored.
      if (cal_.stage == CalStage::AwaitVerdict) {
        ++cal_.saves;
        cal_.stage = CalStage::Idle;
      }
      break;
    default: break;
  }
}

void SimFrame::handleSettings(const p::Report& cmd) {
  switch (cmd[p::at::kSub]) {
    // The last A2 00 replaces the stored touch settings.
    case p::settings::kTouchSettings: touch_ = p::decodeTouchSettings(cmd); break;
    case p::settings::kBeforeReset: ++beforeResets_; break;
    case p::settings::kAdcWrite:
      // The written ADC settings go into cfg_, so adc(), config() and later reads show them, and a
      // 10 00 reset keeps them.
      if (auto a = p::decodeAdcWrite(cmd)) cfg_.adc = *a;
      break;
    case p::settings::kAdcRead: answer(p::encodeAdcReply({cfg_.adc, cfg_.xTotal, cfg_.yTotal})); break;
    case p::settings::kLightOffset:
    case p::settings::kLightQuery:
    case p::settings::kLightEnable: {
      const auto c = p::decodeLightCommand(cmd);
      auto& lights = c->axis == p::kAxisX ? xLights_ : yLights_;
      // lights refers to the Y table for any axis that is not X, so the axis must be checked as
      // well as the index. Writes to unknown lights are dropped.
      const bool known = (c->axis == p::kAxisX || c->axis == p::kAxisY) && c->light < lights.size();
      if (c->sub == p::settings::kLightOffset && known) lights[c->light].offset = c->value;
      if (c->sub == p::settings::kLightEnable && known) lights[c->light].disabled = c->value != 0;
      // A query always gets a reply. For an unknown light, lightState returns only the axis and
      // index set.
      if (c->sub == p::settings::kLightQuery) answer(p::encodeLightState(lightState(c->axis, c->light)));
      break;
    }
    default: break;
  }
}

void SimFrame::handleLevels(const p::Report& cmd) {
  const std::uint8_t sub = cmd[p::at::kSub];
  if (sub != p::levels::kQueryX && sub != p::levels::kQueryY) return;
  const std::uint8_t axis = sub == p::levels::kQueryX ? p::kAxisX : p::kAxisY;
  const std::uint16_t total = axis == p::kAxisX ? cfg_.xTotal : cfg_.yTotal;
  int& block = axis == p::kAxisX ? xBlock_ : yBlock_;
  // One block of 27 lights per request, going round the edge; the counts
  // lead each round.
  if (block == 0) answer(p::encodeLightCounts({cfg_.xTotal, cfg_.yTotal}));
  p::LevelBlock b;
  b.axis = axis;
  b.first = std::uint16_t(block * p::kLevelEntries);
  for (int k = 0; k < p::kLevelEntries; ++k) {
    const int light = b.first + k;
    // Slots past the last light keep LevelBlock's defaults. With 96 lights, block 3 covers lights
    // 81 to 95 and leaves 12 slots unset.
    if (light < total) b.entries[std::size_t(k)] = levelOf(axis, std::uint16_t(light));
  }
  answer(p::encodeLevelBlock(b));
  // The cursor wraps to 0, so the next request starts a new round and sends the counts again.
  block = (block + 1) % blocksFor(total);
}

p::LevelEntry SimFrame::levelOf(std::uint8_t axis, std::uint16_t index) const {
  const auto& lights = axis == p::kAxisX ? xLights_ : yLights_;
  // An index outside the table returns the raw curve with no offset applied.
  p::LevelEntry e = cfg_.levelCurve(axis, index);
  if (index < lights.size()) {
    const LightStatus& s = lights[index];
    if (s.disabled) return {0, 0};
    // The offset is added once to the AGC and twice to the level, each clamped to 0..255. Example:
    // level 200, AGC 14 and offset 30 give AGC 44 and level 255, since 260 is clamped.
    e.agc = std::uint8_t(std::clamp(int(e.agc) + s.offset, 0, 255));
    e.level = std::uint8_t(std::clamp(int(e.level) + 2 * s.offset, 0, 255));
  }
  return e;
}

p::LightState SimFrame::lightState(std::uint8_t axis, std::uint16_t index) const {
  p::LightState s;
  s.axis = axis;
  s.light = index;
  const auto& lights = axis == p::kAxisX ? xLights_ : yLights_;
  if ((axis != p::kAxisX && axis != p::kAxisY) || index >= lights.size()) return s;
  const p::LevelEntry e = levelOf(axis, index);
  s.offset = lights[index].offset;
  s.disabled = lights[index].disabled;
  s.agc = e.agc;
  // Both values are derived from the adjusted level. Level 100 gives adc 1600 and org 4095 - 800 =
  // 3295, and a disabled light gives adc 0 and org 4095.
  s.adc = std::uint16_t(e.level * 16);
  s.org = std::uint16_t(4095 - e.level * 8);
  return s;
}

// ---- test and demo side -------------------------------------------------------------

void SimFrame::setPlugged(bool plugged) {
  std::lock_guard<std::mutex> lock(mutex_);
  plugged_ = plugged;
  // Unplugging discards every queued and pending answer, zeroes the current input, ends the
  // calibration stage and drops a held notice. Counters, the received log and calibration answers
  // are kept.
  if (!plugged) {
    pending_.clear();
    queue_.clear();
    current_ = p::Report{};
    cal_.stage = CalStage::Idle;
    heldForTouch_.reset();
  }
  // The notify makes a blocked waitInput return nullopt at once.
  changed_.notify_all();
  if (outputListener_) outputListener_();
}

void SimFrame::setWaitForTouch(bool wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only later notices follow the new mode. A notice already held stays held.
  cfg_.waitForTouch = wait;
}

bool SimFrame::touchTarget() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!heldForTouch_ || !plugged_) return false;
  const p::Report notice = *heldForTouch_;
  heldForTouch_.reset();
  // The notice goes through answer(), so replyDelay applies but touchDelay does not. A silent
  // frame drops it, yet this still returns true.
  answer(notice);
  return true;
}

bool SimFrame::plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

void SimFrame::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.silent = silent;
}

void SimFrame::setReplyDelay(milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.replyDelay = delay;
}

void SimFrame::setTouchDelay(milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.touchDelay = delay;
}

void SimFrame::setRelease(std::uint16_t release) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.release = release;
}

void SimFrame::setLightCounts(std::uint16_t xTotal, std::uint16_t yTotal) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.xTotal = xTotal;
  cfg_.yTotal = yTotal;
  // Resizing keeps the status of lights that remain, gives new lights the defaults, and restarts
  // both level rounds.
  xLights_.resize(xTotal);
  yLights_.resize(yTotal);
  xBlock_ = yBlock_ = 0;
}

void SimFrame::setCalDeviation(std::uint8_t b4, std::uint8_t b5) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.calDeviation4 = b4;
  cfg_.calDeviation5 = b5;
}

void SimFrame::setModeFlag(std::uint8_t flag) {
  std::lock_guard<std::mutex> lock(mutex_);
  cfg_.modeFlag = flag;
}

FrameConfig SimFrame::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cfg_;
}

void SimFrame::inject(const p::Report& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!plugged_) return;
  const bool silent = cfg_.silent;
  // Silence is lifted only for this one answer, so an injected report still goes out. replyDelay
  // still applies.
  cfg_.silent = false;
  answer(report);
  cfg_.silent = silent;
}

void SimFrame::setOutputListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputListener_ = std::move(listener);
}

std::optional<Clock::time_point> SimFrame::nextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_.empty()) return std::nullopt;
  // pending_ is sorted by due time, so its front is the earliest.
  return pending_.front().due;
}

std::vector<SimFrame::Received> SimFrame::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void SimFrame::clearReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

bool SimFrame::waitReceived(std::size_t count, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Woken by the notify in receive(). The count is of commands logged since the last
  // clearReceived().
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::optional<p::TouchSettings> SimFrame::touchSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return touch_;
}

std::uint8_t SimFrame::rotation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rotation_;
}

p::AdcSettings SimFrame::adc() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cfg_.adc;
}

LightStatus SimFrame::light(std::uint8_t axis, std::uint16_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only axes 1 and 2 have lights; any other axis byte names none.
  if (axis != p::kAxisX && axis != p::kAxisY) return LightStatus{};
  const auto& lights = axis == p::kAxisX ? xLights_ : yLights_;
  return index < lights.size() ? lights[index] : LightStatus{};
}

CalibrationStatus SimFrame::calibration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cal_;
}

p::RightButtonState SimFrame::rightButton() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rightButton_;
}

bool SimFrame::touchOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return touchOn_;
}

std::optional<bool> SimFrame::singleTouchMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return singleTouch_;
}

int SimFrame::keepAlives() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keepAlives_;
}

int SimFrame::resets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resets_;
}

int SimFrame::beforeResets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return beforeResets_;
}

}  // namespace tessaron::sim
