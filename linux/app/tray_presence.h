// Whether the window may leave the screen. A tray icon is the only way back
// to a hidden window; where no tray host runs (a desktop without one, a kiosk
// session) hiding would strand the user, so the window stays on screen and its
// close button ends the program instead. A tray host that appears later is
// noticed the next time it matters.
#pragma once

#include <QString>

#include <functional>

namespace tessaron::app {

class TrayPresence {
 public:
  // `trayAvailable` is asked each time a decision is due.
  explicit TrayPresence(std::function<bool()> trayAvailable);

  // Whether the window is shown at start: as asked, or always without a tray.
  bool showAtStart(bool askedShown);

  enum class CloseAction { HideToTray, Quit };
  // What the title bar's close button does to a shown window.
  CloseAction onClose();

  // True while a tray host is there (asks the probe).
  bool trayAvailable() const;

  // The sentence telling the user that there is no tray and what follows;
  // non-empty only the first time the missing tray changed what happens.
  QString takeNotice();

 private:
  void noteFallback();

  std::function<bool()> trayAvailable_;
  bool fellBack_ = false;
  bool told_ = false;
};

// Asks the desktop whether a tray host is there now: a status-notifier host
// on the session bus, or on X11 the system tray selection. Unlike Qt's own
// answer for the bus, which is taken once per process, this follows a host
// that comes later.
bool systemTrayAvailableNow();

}  // namespace tessaron::app
