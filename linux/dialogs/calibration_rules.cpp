/*
 * Pure decisions behind the calibration screen: turning the toolkit's screens into device-pixel
 * rectangles, choosing the calibrated area and desktop size, placing the targets, accepting frame
 * notices only in order, and producing trace, countdown and end texts. The widget calls
 * placeCalibration and targetCentres per screen choice, decideNotice and traceLine per report, and
 * drawCanvas per paint.
 */
#include "calibration_rules.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace tessaron::calib {

namespace p = tessaron::proto;

std::vector<ScreenInfo> currentScreens() {
  std::vector<ScreenInfo> out;
  for (QScreen* s : QGuiApplication::screens()) out.push_back({s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
  return out;
}

QRect devicePixelRect(const ScreenInfo& s) {
  // A non-positive ratio counts as 1, and only the size is scaled: 1280 x 720 at origin 1280,0
  // with ratio 1.5 becomes 1920 x 1080, still at 1280,0.
  const qreal dpr = s.dpr > 0 ? s.dpr : 1.0;
  return QRect(s.geometry.topLeft(),
               QSize(int(std::lround(s.geometry.width() * dpr)), int(std::lround(s.geometry.height() * dpr))));
}

std::optional<CalPlacement> placeCalibration(const std::vector<ScreenInfo>& screens, int screen) {
  if (screens.empty()) return std::nullopt;
  CalPlacement out;
  out.screenCount = int(screens.size());
  // An unknown number (a window on no screen gives -1) means the first screen,
  // the primary one, as the old desktop API did.
  out.screen = screen >= 0 && screen < out.screenCount ? screen : 0;
  const ScreenInfo& chosen = screens[std::size_t(out.screen)];
  const QRect dev = devicePixelRect(chosen);
  out.dpr = chosen.dpr > 0 ? chosen.dpr : 1.0;
  out.screenRect = chosen.geometry;
  // A single screen is calibrated whole from the origin, and the desktop size equals the screen's.
  if (out.screenCount == 1) {
    out.area = {0, 0, dev.width(), dev.height(), dev.width(), dev.height()};
    return out;
  }
  QRect desktop;
  // The desktop is the bounding box of every screen's device-pixel rectangle; only its width and
  // height are used.
  for (const ScreenInfo& s : screens) desktop = desktop.united(devicePixelRect(s));
  out.several = true;
  out.moveTo = chosen.available.topLeft();
  out.area = {dev.x(), dev.y(), dev.width(), dev.height(), desktop.width(), desktop.height()};
  return out;
}

std::array<QPoint, 4> targetCentres(int W, int H) {
  // Dividing first keeps whole pixels: W = 1920 gives x = 240 and 1680.
  const int x = W / 8, y = H / 8;
  return {QPoint(x, y), QPoint(x * 7, y), QPoint(x * 7, y * 7), QPoint(x, y * 7)};
}

NoticeDecision decideNotice(const p::Report& r, const Handled& h) {
  const auto step = p::calStepOf(r);
  if (!step) return {};
  switch (*step) {
    case p::cal::kBegin: return {Notice::Begin, 0};
    case p::cal::kPoint1:
    case p::cal::kPoint2:
    case p::cal::kPoint3:
    case p::cal::kPoint4: {
      const int n = *step;
      // A point is due only after the one before it (point 1 needs none) and only once; an early
      // or repeated notice gives None.
      const bool previousDone = n == 1 || h[std::size_t(n - 2)];
      if (previousDone && !h[std::size_t(n - 1)]) return {Notice::Point, n};
      return {};
    }
    case p::cal::kCheck:
      // The check needs point 4 handled, and the end needs the check handled.
      if (h[3] && !h[4]) return {Notice::Check, 0};
      return {};
    case p::cal::kEnd:
      if (h[4] && !h[5]) return {Notice::End, 0};
      return {};
    default: return {};
  }
}

const char* traceLine(const NoticeDecision& d) {
  switch (d.kind) {
    case Notice::Begin: return "CAL_BEGIN\n";
    case Notice::Point: {
      static const char* const lines[] = {"CAL_STEP1\n", "CAL_STEP2\n", "CAL_STEP3\n", "CAL_STEP4\n"};
      return d.point >= 1 && d.point <= 4 ? lines[d.point - 1] : "";
    }
    case Notice::Check: return "CAL_CHECK\n";
    case Notice::End: return "CAL_END\n";
    case Notice::None: break;
  }
  return "";
}

QString countdownText(int timeStep) {
  // Two ticks per second: 0 ticks give 30, 1 and 2 give 29, 60 give 00, and later ticks are
  // clamped to 00.
  int left = (kTickLimit - timeStep) / 2;
  if (left < 0) left = 0;
  return QStringLiteral("%1").arg(left, 2, 10, QLatin1Char('0'));
}

RunEndNotice runEndNotice(RunEnd how) {
  // Only the two ends the user did not choose get text; the others return both strings empty.
  switch (how) {
    case RunEnd::TimedOut:
      return {QStringLiteral("Calibration timed out: old calibration kept"),
              QStringLiteral("The calibration was not finished within 30 seconds, so it was cancelled. "
                             "The touch frame keeps the calibration it had before.")};
    case RunEnd::ResultTimedOut:
      return {QStringLiteral("Result not confirmed: old calibration kept"),
              QStringLiteral("Nobody answered whether to save the new calibration within 10 seconds, so it was "
                             "dropped. The touch frame keeps the calibration it had before.")};
    case RunEnd::Kept:
    case RunEnd::Declined:
    case RunEnd::Abandoned: break;
  }
  return {};
}

void drawCanvas(QPainter& p, const CanvasView& v) {
  p.fillRect(QRectF(QPointF(0, 0), v.area), QColor(0, 0, 255));
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::NoBrush);
  const qreal x = v.target.x(), y = v.target.y();
  // The cross always uses the outer radius of phase 0, 32 units.
  const qreal r = kTargetRadii[0][0];
  p.drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
  p.drawLine(QPointF(x - r, y + r), QPointF(x + r, y - r));
  // The phase picks one column: the outer ring grows 32, 36, 40 while the inner shrinks 16, 12, 8,
  // and the middle stays 24.
  const int phase = v.phase >= 0 && v.phase < 3 ? v.phase : 0;
  for (const auto& radii : kTargetRadii) p.drawEllipse(v.target, radii[phase], radii[phase]);

  const qreal W = v.area.width(), H = v.area.height();
  QFont f = p.font();
  f.setPointSize(50);
  p.setFont(f);
  p.drawText(QPointF(W / 2 - 25, H / 2), countdownText(v.timeStep));
  f.setPointSize(40);
  p.setFont(f);
  p.drawText(QPointF(W / 2 - 200, H / 2 + 50), QStringLiteral("press ESC to back"));
}

}  // namespace tessaron::calib
