// Rotation that follows the display: when the screen that shows the main
// window (or a screen chosen by name) is turned, the frame is told the same
// rotation, so touch keeps matching the picture. The frame keeps what it is
// sent, under X11 and Wayland alike.
//
// DisplayRotationFollower is the behaviour and knows no toolkit screen: it
// is told each screen's rotation and which screen shows the window.
// ScreenRotationWatch is the thin adapter that tells it what Qt's screens say.
#pragma once

#include <QObject>
#include <QString>

#include <map>

#include "vlmutil.h"
#include "xml_data.h"

class QScreen;
class QWidget;
class QWindow;

// The screens as this process sees them, one line each: name, geometry,
// scale factor, logical dots per inch, rotation; the primary one marked.
QString screensReport();

class DisplayRotationFollower : public QObject {
  Q_OBJECT

 public:
  explicit DisplayRotationFollower(QObject* parent = nullptr);

  // On, off, or another screen: the followed screen's rotation goes to the
  // frame at once when it differs from what was last sent.
  void setChoice(const FOLLOW_DATA& choice);
  FOLLOW_DATA choice() const { return choice_; }

  // A screen's picture, turned clockwise from the screen's natural position
  // by `degrees` (0, 90, 180 or 270).
  void screenRotation(const QString& screen, int degrees);
  void screenGone(const QString& screen);
  // The screen that now shows the main window.
  void windowScreen(const QString& screen);
  // A frame was just linked: it gets the followed screen's rotation again.
  void linked();

  // The screen followed now ("" when none is known).
  QString followedScreen() const;

 signals:
  void Write03(UCHAR*);

 private:
  void follow();

  FOLLOW_DATA choice_;
  std::map<QString, int> rotations_;
  QString windowScreen_;
  int sentCode_ = -1;  // the rotation code last sent, -1: none since the choice or the link
};

class ScreenRotationWatch : public QObject {
  Q_OBJECT

 public:
  // Tells `follower` every screen's rotation now and at each change, and the
  // screen that shows `window`.
  ScreenRotationWatch(QWidget* window, DisplayRotationFollower* follower);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QScreen* screen);
  void tellWindowScreen();

  QWidget* window_;
  DisplayRotationFollower* follower_;
  QWindow* handle_ = nullptr;
};
