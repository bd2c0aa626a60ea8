#include "tessaron/windows/mode_keeper.h"

#include <algorithm>
#include <memory>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/frame_sighting.h"
#include "tessaron/windows/frame_turns.h"

namespace tessaron::win {

namespace p = tessaron::proto;

ModeKeeper::ModeKeeper(ToolContext& context, TimerHost& timers)
    : ctx_(context),
      timers_(timers),
      link_(context.hid, context.os),
      sendLink_(context.hid, context.os),
      steps_(timers, tool::kModeStepTimer) {}

ModeChoice ModeKeeper::Stored() {
  ModeChoice c;
  c.singleTouch = ctx_.registry.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 1);
  c.level = ctx_.registry.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoNum, 5);
  return c;
}

ModeChoice ModeKeeper::Refresh() {
  const auto c = Stored();
  singleTouch_ = c.singleTouch;
  level_ = c.level;
  return c;
}

void ModeKeeper::Start() {
  const auto stored = Stored();
  level_ = stored.level;
  singleTouch_ = stored.singleTouch;
  ctx_.os.SleepMs(100);
  if (link_.FindDevice(kCommandCollection)) {
    link_.OpenDevice(kPresenceCollection);
    tickCount_ = 0;
    linked_ = true;
    ctx_.os.SleepMs(50);
    SendModeIfOwed();
  }
  timers_.StartTimer(tool::kModeTimer, tool::kModeTickMs);
}

void ModeKeeper::LinkUp() {
  link_.OpenDevice(kPresenceCollection);
  tickCount_ = 0;
  linked_ = true;
  modeSentFor_.reset();
  ctx_.os.SleepMs(50);
  SendModeIfOwed();
}

void ModeKeeper::SendModeIfOwed() {
  if (!linked_ || !ctx_.state.linked || ctx_.state.release < fw::kFirstModeCommand) return;
  if (modeSentFor_ == ctx_.state.linkSerial) return;
  modeSentFor_ = ctx_.state.linkSerial;
  SendModeCommand(p::encodeTouchMode(singleTouch_ != 0));
}

bool ModeKeeper::Tick() {
  singleTouch_ = ctx_.registry.ReadRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, 1);
  // The main dialog's look at the interfaces, when it shares one.
  auto* sighting = ctx_.state.sighting;
  const auto seen = sighting ? sighting->Look() : FrameSighting::Seen{};
  if (sighting ? seen.presence : link_.FindDevice(kPresenceCollection)) {
    if (!linked_ && tickCount_ < kLinkTicks) {
      ++tickCount_;
    } else if (!linked_ && tickCount_ == kLinkTicks) {
      LinkUp();
    } else {
      // The main dialog may have linked (and read the release number) since.
      SendModeIfOwed();
    }
    const auto release = ctx_.state.release;
    if (release < fw::kFirstModeCommand && singleTouch_ != 0 &&
        (sighting ? seen.command : link_.FindDevice(kCommandCollection)) && release >= fw::kFirstReporting) {
      SendModeCommand(p::encodeKeepAlive());
    }
    return false;
  }
  if (linked_) {
    // Wake whoever reads on the link, give it 200 ms, then close: the pause
    // is waited out on the step timer.
    link_.SignalReadEvent();
    steps_.Queue({[] { return TimedSteps::Next{200}; }, [this] {
                    if (!linked_) link_.CloseDevice();
                    return TimedSteps::Next{};
                  }});
    tickCount_ = 0;
    linked_ = false;
    return true;
  }
  tickCount_ = 0;
  return false;
}

std::uint32_t ModeKeeper::Apply(bool multiTouchTicked, std::uint32_t level) {
  level_ = std::clamp(level, kMinLevel, kMaxLevel);
  singleTouch_ = multiTouchTicked ? 0 : 1;
  ctx_.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoEn, singleTouch_);
  ctx_.registry.WriteRegDword(RegRoot::CurrentUser, reg::kServiceKey, reg::kSmoNum, level_);
  if (link_.FindDevice(kCommandCollection) && ctx_.state.release > fw::kLastKeepAlive) {
    SendModeCommand(p::encodeTouchMode(singleTouch_ != 0));
  }
  return singleTouch_;
}

void ModeKeeper::Stop() {
  timers_.StopTimer(tool::kModeTimer);
  steps_.Cancel();
  sendLink_.CloseDevice();
  if (ctx_.state.turns) ctx_.state.turns->Give(this);
  link_.CloseDevice();
  linked_ = false;
}

void ModeKeeper::SendModeCommand(const proto::Report& command) {
  // One step run again at each pause: it waits for its turn at the frame,
  // opens, writes, closes. A button's dialog that takes the frame over
  // before the write sends it over again from its turn; after the write,
  // only the close is left.
  auto stage = std::make_shared<int>(0);
  steps_.Queue({[this, command, stage]() -> TimedSteps::Next {
    FrameTurns* turns = ctx_.state.turns;
    switch (*stage) {
      case 0:
        if (turns && !turns->Take(this, [this, stage] {
              sendLink_.CloseDevice();
              *stage = *stage >= 2 ? 3 : 0;
            })) {
          return {kTurnLookMs, true};
        }
        sendLink_.OpenDevice(kCommandCollection);
        *stage = 1;
        return {50, true};
      case 1:
        sendLink_.WriteReport(command);
        *stage = 2;
        return {50, true};
      default:
        sendLink_.CloseDevice();
        if (turns) turns->Give(this);
        return {};
    }
  }});
}

}  // namespace tessaron::win
