// The decisions of the calibration screen, kept apart from its widget so
// that they can be checked without painting: which area is calibrated, where
// the four targets stand, which frame notice is due, the countdown text.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessaron/protocol/codec.h"

class QPainter;
class QScreen;

namespace tessaron::calib {

inline constexpr int kTickMs = 500;       // animation and countdown tick
inline constexpr int kTickLimit = 60;     // 60 ticks = 30 s for the whole run
// The calibration layer is half transparent. It is painted so, on a window
// with an alpha channel: Wayland has no window opacity, and not every X11
// compositor (sway's Xwayland among them) honours the one a window asks for.
inline constexpr qreal kLayerOpacity = 0.5;
inline constexpr int kTargetRadii[3][3] = {{32, 36, 40}, {24, 24, 24}, {16, 12, 8}};  // outer, middle, inner by phase

// One screen as the toolkit reports it: geometry in device-independent
// pixels (the origin as the desktop places it) and its device pixel ratio.
struct ScreenInfo {
  QRect geometry;
  QRect available;
  qreal dpr = 1.0;
};

// The screens of this desktop, in the toolkit's order (screen numbers).
std::vector<ScreenInfo> currentScreens();

// A screen's rectangle in device pixels. The frame maps its touches onto the
// pixels the display really has, whatever the desktop's scale; the toolkit
// keeps a screen's origin where the desktop places it and scales its size.
QRect devicePixelRect(const ScreenInfo& s);

// What setPrimaryScr decides for one screen number.
struct CalPlacement {
  int screenCount = 0;
  int screen = 0;            // the screen actually used (unknown numbers fall back to the first)
  bool several = false;      // more than one screen: the dialog is moved onto the chosen one
  QPoint moveTo;             // top-left of the chosen screen's available area (device-independent)
  QRect screenRect;          // the chosen screen's full geometry (device-independent)
  proto::CalGeometry area;   // what the check answer carries, in device pixels
  qreal dpr = 1.0;           // device pixels per drawing unit on that screen
};

// Empty when there is no screen at all: the geometry then stays as it was.
std::optional<CalPlacement> placeCalibration(const std::vector<ScreenInfo>& screens, int screen);

// Target centres for an area of W x H: one eighth in from each corner,
// dividing first (1366 gives 170 * 7 = 1190), clockwise from the top-left.
std::array<QPoint, 4> targetCentres(int W, int H);

// Which frame notice a calibration report is, and whether it is due now.
enum class Notice { None, Begin, Point, Check, End };
struct NoticeDecision {
  Notice kind = Notice::None;  // None: not a calibration notice, or not due (ignored)
  int point = 0;               // 1..4 for Point
};
// handled: the notices already acted on: point 1..4, check, end.
using Handled = std::array<bool, 6>;
NoticeDecision decideNotice(const proto::Report& r, const Handled& handled);
// The debug trace line written before an accepted notice is acted on.
const char* traceLine(const NoticeDecision& d);

// The countdown shown after `timeStep` ticks: "30", "29", "29", ... "00".
QString countdownText(int timeStep);

// How a run ended. The frame keeps its old calibration unless it is Kept.
enum class RunEnd {
  Kept,            // the user chose Yes: the save command went out
  Declined,        // the user chose No, Escape or closed the result dialog
  TimedOut,        // the 30 s limit ran out before the frame ended the run
  ResultTimedOut,  // nobody answered the result dialog before its countdown ran out
  Abandoned,       // Escape, or the screen was closed (an unlink) during the run
};
// Which end needs saying: the run ended by itself, without the user's word.
// `line` fits the main window's reason line, `details` its tooltip; both are
// empty for the ends the user chose.
struct RunEndNotice {
  QString line;
  QString details;
};
RunEndNotice runEndNotice(RunEnd how);

// What the calibration canvas shows; coordinates in drawing units (device
// pixels divided by dpr) so that the targets stay at one eighth of the screen.
struct CanvasView {
  QPointF target;      // centre of the target shown
  int phase = 0;       // animation phase 0..2
  int timeStep = 0;    // ticks since the screen was shown
  QSizeF area;         // the calibrated area
};
void drawCanvas(QPainter& p, const CanvasView& v);

}  // namespace tessaron::calib
