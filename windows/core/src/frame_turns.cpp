#include "tessaron/windows/frame_turns.h"

#include <utility>

namespace tessaron::win {

bool FrameTurns::Take(const void* who, Cut cut) {
  if (owner_ == who) return true;
  if (!Free() || (yielderBusy && yielderBusy())) {
    waiting_.insert(who);
    return false;
  }
  waiting_.erase(who);
  owner_ = who;
  cutOwner_ = std::move(cut);
  return true;
}

void FrameTurns::Give(const void* who) {
  waiting_.erase(who);
  if (owner_ != who) return;
  owner_ = nullptr;
  cutOwner_ = nullptr;
  FreedMaybe();
}

void FrameTurns::Hold() {
  if (holds_++ > 0) return;
  if (cutYielder) cutYielder();
  if (owner_) {
    // The cut stream asks for its turn again; it must not find it still its own.
    Cut cut = std::move(cutOwner_);
    owner_ = nullptr;
    cutOwner_ = nullptr;
    if (cut) cut();
  }
}

void FrameTurns::Release() {
  if (holds_ == 0 || --holds_ > 0) return;
  FreedMaybe();
}

void FrameTurns::FreedMaybe() {
  if (Free() && waiting_.empty() && onFree) onFree();
}

}  // namespace tessaron::win
