/*
 * Decides, through the injected tray check, whether the window starts shown and whether closing
 * hides it or quits. Without a tray it keeps the window on screen and records that fallback, so
 * takeNotice yields its explanation once. systemTrayAvailableNow asks the D-Bus status-notifier
 * watcher first, then the X11 tray.
 */
#include "tray_presence.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <utility>

namespace tessaron::app {

TrayPresence::TrayPresence(std::function<bool()> trayAvailable) : trayAvailable_(std::move(trayAvailable)) {}

// An empty check function counts as no tray, so such an instance always falls back.
bool TrayPresence::trayAvailable() const { return trayAvailable_ && trayAvailable_(); }

void TrayPresence::noteFallback() { fellBack_ = true; }

bool TrayPresence::showAtStart(bool askedShown) {
  if (askedShown) return true;
  // Asked hidden but no tray: the window is shown anyway, since hidden it could not be reached.
  if (trayAvailable()) return false;
  noteFallback();
  return true;
}

TrayPresence::CloseAction TrayPresence::onClose() {
  if (trayAvailable()) return CloseAction::HideToTray;
  noteFallback();
  return CloseAction::Quit;
}

QString TrayPresence::takeNotice() {
  // Empty until a fallback happened, and empty again after the first notice.
  if (!fellBack_ || told_) return {};
  told_ = true;
  return QCoreApplication::translate("TrayPresence",
                                     "No notification area is available, so Tessaron keeps its window on the "
                                     "screen: closing the window ends Tessaron.");
}

bool systemTrayAvailableNow() {
  // The watcher of status-notifier items says whether a host (a panel's tray)
  // has registered with it.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() &&
      bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    // A watcher with no registered host falls through to the X11 test below.
    if (watcher.property("IsStatusNotifierHostRegistered").toBool()) return true;
  }
  // X11's own tray (a system tray selection owner) is looked up live by Qt.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return QSystemTrayIcon::isSystemTrayAvailable();
  return false;
}

}  // namespace tessaron::app
