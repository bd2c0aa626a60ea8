// One simulated clock for all timers of the tool's windows, delivered the way
// the message loop does: the earliest due WM_TIMER first, one handler at a
// time; a periodic timer fires again an interval after it fell due (ticks
// missed while a handler held the thread collapse into one). Every pause a
// handler makes, and every reply wait that runs out, holds the thread and
// moves the clock on; the longest such hold is kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tessaron/windows/sim_os.h"

namespace tessaron::win {

class OneClock {
 public:
  // The timers of one window; `onTimer` is its WM_TIMER handler.
  class Window : public TimerHost {
   public:
    Window(OneClock& clock, std::function<void(std::uintptr_t)> onTimer)
        : clock_(clock), onTimer_(std::move(onTimer)) {}
    void StartTimer(std::uintptr_t id, std::uint32_t intervalMs) override {
      timers_[id] = {intervalMs, clock_.now + intervalMs, clock_.order_++};
    }
    void StopTimer(std::uintptr_t id) override { timers_.erase(id); }
    bool Running(std::uintptr_t id) const { return timers_.count(id) > 0; }
    void SetHandler(std::function<void(std::uintptr_t)> onTimer) { onTimer_ = std::move(onTimer); }

   private:
    friend class OneClock;
    struct Timer {
      std::uint32_t interval;
      std::uint64_t due;
      std::uint64_t order;
    };
    OneClock& clock_;
    std::function<void(std::uintptr_t)> onTimer_;
    std::map<std::uintptr_t, Timer> timers_;
  };

  // Pauses on the clock: recorded as SimOsServices does, and the thread held.
  class Os : public SimOsServices {
   public:
    explicit Os(OneClock& clock) : clock_(clock) {}
    void SleepMs(std::uint32_t ms) override {
      SimOsServices::SleepMs(ms);
      clock_.Hold(ms);
    }

   private:
    OneClock& clock_;
  };

  Window& AddWindow(std::function<void(std::uintptr_t)> onTimer = {}) {
    windows_.push_back(std::make_unique<Window>(*this, std::move(onTimer)));
    return *windows_.back();
  }

  // Delivers every timer due up to `until`; `at` runs at its time on the way.
  void RunUntil(std::uint64_t until) {
    for (;;) {
      Window* w = nullptr;
      std::uintptr_t id = 0;
      Window::Timer* t = nullptr;
      for (auto& win : windows_) {
        for (auto& [tid, timer] : win->timers_) {
          if (!t || timer.due < t->due || (timer.due == t->due && timer.order < t->order)) {
            w = win.get();
            id = tid;
            t = &timer;
          }
        }
      }
      const std::uint64_t due = t ? std::max(t->due, now) : until + 1;
      // An outside event first when it falls before the timer (it may start
      // or stop timers, so choose again after it).
      if (!events_.empty() && events_.begin()->first <= std::min(due, until)) {
        auto it = events_.begin();
        now = std::max(now, it->first);
        auto f = std::move(it->second);
        events_.erase(it);
        // An outside event is a message handler too (a click, a dialog's
        // initialisation): its holds count as well.
        stall_ = 0;
        f();
        longestHold = std::max(longestHold, stall_);
        continue;
      }
      if (!t || due > until) break;
      now = due;
      // Missed expiries collapse into this one.
      std::uint64_t next = t->due + t->interval;
      while (next <= now) next += t->interval;
      t->due = next;
      t->order = order_++;
      stall_ = 0;
      w->onTimer_(id);
      longestHold = std::max(longestHold, stall_);
      if (onAfterHandler) onAfterHandler(id);
    }
    now = std::max(now, until);
  }
  // Runs `f` at `atMs` (between handlers, as an outside event).
  void At(std::uint64_t atMs, std::function<void()> f) { events_.emplace(atMs, std::move(f)); }
  // The thread is held for `ms` (a pause, a reply wait run out).
  void Hold(std::uint64_t ms) {
    now += ms;
    stall_ += ms;
    longestPause = std::max(longestPause, ms);
  }
  void ResetMeasures() { longestHold = longestPause = 0; }

  std::uint64_t now = 0;
  std::uint64_t longestHold = 0;   // the longest time one handler held the thread
  std::uint64_t longestPause = 0;  // the longest single pause or reply wait
  std::function<void(std::uintptr_t)> onAfterHandler;

 private:
  std::vector<std::unique_ptr<Window>> windows_;
  std::multimap<std::uint64_t, std::function<void()>> events_;
  std::uint64_t order_ = 0;
  std::uint64_t stall_ = 0;
};

// Reply waits that run out hold the clock's thread for their whole time-out.
class WaitsOnClock : public Pause {
 public:
  explicit WaitsOnClock(OneClock& clock) : clock_(clock) {}
  void SleepMs(std::uint32_t ms) override { clock_.Hold(ms); }

 private:
  OneClock& clock_;
};

}  // namespace tessaron::win
