#include "tessaron/windows/tray_icon.h"

namespace tessaron::win {

void TrayIconKeeper::TryAdd() {
  added_ = shell_.AddIcon();
  if (added_ && retrying_) {
    timers_.StopTimer(kRetryTimer);
    retrying_ = false;
  } else if (!added_ && !retrying_) {
    timers_.StartTimer(kRetryTimer, kRetryMs);
    retrying_ = true;
  }
}

void TrayIconKeeper::Show() {
  wanted_ = true;
  // While retrying, the timer tries again: a flood of calls does not.
  if (!added_ && !retrying_) TryAdd();
}

void TrayIconKeeper::Hide() {
  if (added_) shell_.RemoveIcon();
  if (retrying_) timers_.StopTimer(kRetryTimer);
  wanted_ = added_ = retrying_ = false;
}

void TrayIconKeeper::OnTaskbarCreated() {
  // The old icon went with the old notification area.
  added_ = false;
  if (wanted_) TryAdd();
}

void TrayIconKeeper::OnTimer(std::uintptr_t id) {
  if (id != kRetryTimer) return;
  if (wanted_ && !added_) {
    TryAdd();
  } else if (retrying_) {
    timers_.StopTimer(kRetryTimer);
    retrying_ = false;
  }
}

}  // namespace tessaron::win
