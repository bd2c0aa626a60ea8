/*
 * Keeps the frame's rotation matched to a screen. ScreenRotationWatch passes Qt's screen
 * orientations and the main window's screen to DisplayRotationFollower. The follower stores a
 * rotation per screen name. While following is on, it sends the followed screen's rotation as a
 * quarter-turn code, then a rotation query. sentCode_ suppresses repeats; setChoice and linked
 * clear it so the next follow sends again. screensReport formats the screens as text.
 */
#include "display_rotation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "tessaron/protocol/codec.h"
#include "wire_report.h"

DisplayRotationFollower::DisplayRotationFollower(QObject* parent) : QObject(parent) {}

void DisplayRotationFollower::setChoice(const FOLLOW_DATA& choice) {
  choice_ = choice;
  sentCode_ = -1;
  follow();
}

void DisplayRotationFollower::screenRotation(const QString& screen, int degrees) {
  // Normalised to 0..359 even for negative input: -90 becomes 270.
  rotations_[screen] = ((degrees % 360) + 360) % 360;
  follow();
}

// Nothing is sent here; the screen's rotation is just forgotten.
void DisplayRotationFollower::screenGone(const QString& screen) { rotations_.erase(screen); }

void DisplayRotationFollower::windowScreen(const QString& screen) {
  windowScreen_ = screen;
  follow();
}

void DisplayRotationFollower::linked() {
  sentCode_ = -1;
  follow();
}

QString DisplayRotationFollower::followedScreen() const {
  // An empty chosen name means the window's own screen is followed.
  return choice_.screen.isEmpty() ? windowScreen_ : choice_.screen;
}

void DisplayRotationFollower::follow() {
  // Nothing goes out while following is off or the followed screen's rotation is still unknown.
  if (choice_.follow_en == 0) return;
  const auto it = rotations_.find(followedScreen());
  if (it == rotations_.end()) return;
  // The frame's codes count quarter turns clockwise, as the screens do.
  const int code = it->second / 90;
  // 270 degrees gives code 3; if 3 was the last code sent, nothing goes out.
  if (code == sentCode_) return;
  sentCode_ = code;
  emit Write03(WireReport(tessaron::proto::encodeRotationSet(std::uint8_t(code))).data());
  // The answer updates the rotation dialog's label, should it be open.
  emit Write03(WireReport(tessaron::proto::encodeRotationQuery()).data());
}

QString screensReport() {
  QString text;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    text += QStringLiteral("%1%2: %3x%4+%5+%6, scale %7, %8 dpi, rotated %9\n")
                .arg(s->name(), s == QGuiApplication::primaryScreen() ? QStringLiteral(" (primary)") : QString())
                .arg(g.width())
                .arg(g.height())
                .arg(g.x())
                .arg(g.y())
                .arg(s->devicePixelRatio())
                .arg(qRound(s->logicalDotsPerInch()))
                .arg(s->angleBetween(s->nativeOrientation(), s->orientation()));
  }
  return text;
}

// The follower is the parent, so the watch is deleted with it.
ScreenRotationWatch::ScreenRotationWatch(QWidget* window, DisplayRotationFollower* follower)
    : QObject(follower), window_(window), follower_(follower) {
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, &ScreenRotationWatch::watch);
  connect(qApp, &QGuiApplication::screenRemoved, this,
          [this](QScreen* screen) { follower_->screenGone(screen->name()); });
  // The window's moves between screens are told by its platform window,
  // which exists once the window is shown; it is not made early for this.
  window_->installEventFilter(this);
  tellWindowScreen();
}

bool ScreenRotationWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Show) {
    QWindow* handle = window_->windowHandle();
    // Each show may bring a new platform window; screenChanged is connected once per handle.
    if (handle && handle != handle_) {
      handle_ = handle;
      connect(handle, &QWindow::screenChanged, this, &ScreenRotationWatch::tellWindowScreen);
    }
    tellWindowScreen();
  }
  return QObject::eventFilter(watched, event);
}

void ScreenRotationWatch::watch(QScreen* screen) {
  // The screen's rotation is told at once and again on every orientation change.
  auto tell = [this, screen] {
    follower_->screenRotation(screen->name(), screen->angleBetween(screen->nativeOrientation(), screen->orientation()));
  };
  connect(screen, &QScreen::orientationChanged, this, tell);
  tell();
}

void ScreenRotationWatch::tellWindowScreen() {
  // Nothing is told while the window has no screen.
  if (QScreen* screen = window_->screen()) follower_->windowScreen(screen->name());
}
