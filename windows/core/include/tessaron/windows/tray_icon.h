// The tray icon's life apart from Shell_NotifyIconW: when to add it, when to
// add it again and when to retry. The notification area may not exist yet (a
// "-s" start at log-on) and goes away with Explorer; a tool whose window is
// hidden must never stay without its icon, or the user cannot reach it.
#pragma once

#include <cstdint>

#include "tessaron/windows/os_services.h"

namespace tessaron::win {

// What the icon is shown with (NIM_ADD / NIM_DELETE).
class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // True when the notification area took the icon.
  virtual bool AddIcon() = 0;
  virtual void RemoveIcon() = 0;
};

class TrayIconKeeper {
 public:
  static constexpr std::uintptr_t kRetryTimer = 24;  // 21-23 are the step timers
  static constexpr std::uint32_t kRetryMs = 2000;

  TrayIconKeeper(TrayShell& shell, TimerHost& timers) : shell_(shell), timers_(timers) {}

  // The window is hidden to the tray: the icon is wanted (added once).
  void Show();
  // The window is shown again, or the program ends: no icon.
  void Hide();
  // The registered "TaskbarCreated" message: a new notification area has
  // none of the old icons.
  void OnTaskbarCreated();
  void OnTimer(std::uintptr_t id);

  bool Added() const { return added_; }

 private:
  void TryAdd();

  TrayShell& shell_;
  TimerHost& timers_;
  bool wanted_ = false;
  bool added_ = false;
  bool retrying_ = false;
};

}  // namespace tessaron::win
