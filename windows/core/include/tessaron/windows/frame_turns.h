// Who talks to the frame: one command stream at a time, so that no two
// streams' commands and replies interleave on the wire. Three kinds:
// - the buttons' dialogs (calibration, settings, reset) hold the frame at
//   once, as soon as they open; holds nest;
// - short streams that can wait (the multi-touch dialog's mode commands, the
//   version query) take their turn when nobody has the frame, and hand it
//   back when they end; a button's hold cuts such a stream off, and the
//   stream asks for its turn again and starts over;
// - the mode-flag query yields to the buttons: a hold cuts it off
//   (`cutYielder`) and it runs again when the frame is free (`onFree`). A
//   short stream waits for it to end instead: the keep-alive comes back every
//   500 ms, and cutting the query each time would restart it for ever on a
//   frame whose answer takes longer than that (`yielderBusy`).
#pragma once

#include <functional>
#include <set>

namespace tessaron::win {

class FrameTurns {
 public:
  using Cut = std::function<void()>;

  // A waiting stream's turn: true when the frame is (now) `who`'s. `cut` runs
  // if a button's dialog takes the frame over before `who` gives it back.
  // A stream refused is waiting: the yielder is not started again (onFree)
  // before every waiting stream has had its turn, so it is not cut twice.
  bool Take(const void* who, Cut cut);
  // The stream ended, or stops waiting: the frame is free again unless held.
  void Give(const void* who);
  bool Has(const void* who) const { return owner_ == who; }

  // A button's dialog: takes the frame at once, cutting off whoever had it.
  void Hold();
  void Release();
  bool Held() const { return holds_ > 0; }
  bool Free() const { return holds_ == 0 && owner_ == nullptr; }

  Cut cutYielder;
  std::function<bool()> yielderBusy;
  std::function<void()> onFree;

 private:
  void FreedMaybe();

  int holds_ = 0;
  const void* owner_ = nullptr;
  std::set<const void*> waiting_;
  Cut cutOwner_;
};

}  // namespace tessaron::win
