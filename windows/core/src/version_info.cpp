/*
 * Reads a frame's identity into a FrameIdentity over timed steps, and formats it as five display
 * lines. VersionQuery waits for its turn at the frame, opens the command collection and fills in
 * IDs and release. It then runs an identity exchange and, if that succeeds and the release has a
 * model name, a model exchange. The last step closes the device, gives back the turn and calls
 * done; losing the turn cancels everything and queues the whole sequence again.
 */
#include "tessaron/windows/version_info.h"

#include <cwchar>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/frame_turns.h"
#include "tessaron/windows/step_exchange.h"

namespace tessaron::win {

namespace p = tessaron::proto;

// These two release ranges carry a model name; both the model query and the fifth line depend on
// this.
bool HasModelName(std::uint16_t release) {
  return (release >= 0x4328 && release <= 0x6FFF) || (release >= 0x3328 && release <= 0x3FFF);
}

VersionQuery::VersionQuery(HidSystem& hid, Pause& pause, TimerHost& timers, std::uintptr_t stepTimer,
                           ToolState* state)
    : link_(hid, pause), steps_(timers, stepTimer), state_(state) {}

bool VersionQuery::Start(FrameIdentity& id, std::function<void()> done) {
  // Only one query runs at a time; Start while steps are queued returns false.
  if (steps_.Busy()) return false;
  Queue(id, std::move(done));
  return true;
}

void VersionQuery::Queue(FrameIdentity& id, std::function<void()> done) {
  FrameTurns* turns = state_ ? state_->turns : nullptr;
  auto identity = std::make_shared<StepExchange>(link_, p::encodeIdentityQuery());
  auto model = std::make_shared<StepExchange>(link_, p::encodeModelQuery());
  std::deque<TimedSteps::Step> steps;
  // Its turn at the frame first; a button's dialog that takes the frame over
  // ends the sequence where it stands, and it starts over on its next turn.
  steps.push_back([this, turns, &id, done] {
    // Without a turn keeper the steps go ahead at once. Otherwise Take is tried again every
    // kTurnLookMs while this step stays at the front.
    if (!turns || turns->Take(this, [this, &id, done] {
          steps_.Cancel();
          link_.CloseDevice();
          Queue(id, done);
        })) {
      return TimedSteps::Next{};
    }
    return TimedSteps::Next{kTurnLookMs, true};
  });
  steps.push_back([this, &id] {
    link_.OpenDevice(kCommandCollection);
    const auto attrs = link_.QueryAttributes();
    id.vendorId = attrs.vendorId;
    id.productId = attrs.productId;
    id.release = attrs.versionNumber;
    // Identity fields are zeroed first, so a failed or skipped exchange shows zeros rather than an
    // earlier frame's values.
    id.serial = id.serialSuffix = id.batchCode = id.batchHigh = id.batchLow = 0;
    return TimedSteps::Next{};
  });
  // The identity command is sent only from release fw::kFirstIdentity on.
  StepExchange::Append(steps, identity, [&id] { return id.release >= fw::kFirstIdentity; });
  steps.push_back([identity, &id] {
    if (!identity->ok) return TimedSteps::Next{};
    if (const auto record = p::decodeIdentity(identity->reply)) {
      id.serial = record->checksum;
      id.serialSuffix = record->svn;
      id.batchCode = record->fid;
      id.batchHigh = record->date;
      id.batchLow = record->num;
    }
    return TimedSteps::Next{};
  });
  StepExchange::Append(steps, model, [identity, &id] { return identity->ok && HasModelName(id.release); });
  steps.push_back([this, turns, model, &id, done = std::move(done)] {
    if (model->ok) {
      if (const auto name = p::decodeModelName(model->reply)) id.model = *name;
    }
    link_.CloseDevice();
    if (turns) turns->Give(this);
    if (done) done();
    return TimedSteps::Next{};
  });
  steps_.Queue(std::move(steps));
}

void VersionQuery::Stop() {
  steps_.Cancel();
  link_.CloseDevice();
  if (state_ && state_->turns) state_->turns->Give(this);
}

namespace {
std::wstring Hex(std::uint32_t v, int digits) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%0*X", digits, unsigned(v));
  return text;
}
}  // namespace

std::array<std::wstring, 5> VersionLines(const FrameIdentity& id, const std::wstring& model) {
  std::array<std::wstring, 5> lines;
  const auto r = id.release;
  // Each hex digit of the release becomes one dotted field; for example, 0x4328 prints as 4.3.2.8.
  lines[0] = L"固件版本: " + Hex((r >> 12) & 0xF, 1) + L"." + Hex((r >> 8) & 0xF, 1) + L"." + Hex((r >> 4) & 0xF, 1) +
             L"." + Hex(r & 0xF, 1);
  lines[1] = L"硬件版本: " + Hex(id.vendorId, 4) + L" - " + Hex(id.productId, 4);
  lines[2] = L"产品序列号: " + Hex(id.serial, 8) + L" - " + Hex(id.serialSuffix, 6);
  // Any batchCode other than 1 or 2 gives the UNK prefix.
  const wchar_t* prefix = id.batchCode == 1 ? L"KLVA" : id.batchCode == 2 ? L"KLVMNOA" : L"UNK";
  lines[3] = L"产品批号: " + std::wstring(prefix) + L" - " + Hex(id.batchHigh, 4) + Hex(id.batchLow, 5);
  lines[4] = HasModelName(r) ? L"产品型号: " + model : L"";
  return lines;
}

}  // namespace tessaron::win
