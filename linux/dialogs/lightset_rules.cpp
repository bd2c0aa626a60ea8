/*
 * The testable rules and drawing of the light diagnostics graph, kept apart from the widget.
 * pollTick drives the poll timer, storeLevelBlock turns each decoded level block into screen
 * points held in the caller's arrays, and drawGraph paints those arrays with annotations from a
 * GraphView snapshot. choiceFromClick maps a mouse release back to an axis and light index, and
 * currentLevels inverts the point mapping to recover levels for export. Nothing here holds state:
 * the counts, arrays and desktop size all come from the caller, so storing and drawing must use
 * the same size.
 */
#include "lightset_rules.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLine>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace tessaron::lights {

namespace p = tessaron::proto;

// virtualGeometry spans every screen. Without a primary screen the size is 0x0, which drawGraph
// fills as an empty canvas.
QSize desktopSize() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->virtualGeometry().size() : QSize(0, 0);
}

// A pending pause is spent first, one tick at a time: timerStop 5 gives five Skips before the
// cycle moves on. Any timerStep other than 0 or 1 counts as the X step and wraps back to 0.
PollAction pollTick(int& timerStop, int& timerStep) {
  if (timerStop >= 1) {
    --timerStop;
    return PollAction::Skip;
  }
  switch (timerStep) {
    case 0: timerStep = 1; return PollAction::RequestLight;
    case 1: timerStep = 2; return PollAction::QueryY;
    default: timerStep = 0; return PollAction::QueryX;
  }
}

// Only the single letters match; surrounding spaces or longer text give nullopt.
std::optional<std::uint8_t> axisOfText(const QString& dir) {
  if (dir == QLatin1String("X") || dir == QLatin1String("x")) return p::kAxisX;
  if (dir == QLatin1String("Y") || dir == QLatin1String("y")) return p::kAxisY;
  return std::nullopt;
}

// Text that does not parse becomes 0, which choiceValid accepts as a light number whenever that
// axis has any lights.
int numberOfText(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok ? v : 0;
}

// With a count of 0, every number on that axis is rejected.
bool choiceValid(const QString& dir, int num, int xTotal, int yTotal) {
  const auto axis = axisOfText(dir);
  if (!axis) return false;
  return num >= 0 && num < (*axis == p::kAxisX ? xTotal : yTotal);
}

// W * i / total without overflow for any int inputs; total > 0.
static int scaled(int W, long long i, int total) { return int((static_cast<long long>(W) * i) / total); }

// The index spreads across the width, and the level rises from the bottom edge one unit per step.
// AGC is scaled by 5 so that it stands apart. With W 1920, H 1080 and xTotal 480, light 240 at
// level 300 lands at (960, 780).
GraphPoints xGraphPoints(int i, p::LevelEntry e, int xTotal, QSize desk) {
  const int x = scaled(desk.width(), i, xTotal);
  const int H = desk.height();
  return {QPoint(x, H - e.level), QPoint(x, H - 5 * e.agc)};
}

// Index 0 sits on the bottom edge and higher indices climb. The level becomes the distance from
// the left edge. With H 1080 and yTotal 270, light 135 lands at y 540.
GraphPoints yGraphPoints(int i, p::LevelEntry e, int yTotal, QSize desk) {
  const int H = desk.height();
  const int y = H - scaled(H, i, yTotal);
  return {QPoint(e.level, y), QPoint(5 * e.agc, y)};
}

// Two bands 250 units deep, along the left and bottom edges; where they overlap, a point nearer
// the left edge than the bottom chooses Y. Dividing by size + 1 keeps the index below the count at
// the far edge. With H 1080 and yTotal 270, a release at (100, 540) gives d 540 and Y light
// 540*270/1081 = 134.
std::optional<Choice> choiceFromClick(QPoint pos, QSize desk, int xTotal, int yTotal) {
  const int W = desk.width(), H = desk.height();
  const int x = pos.x();
  const int d = H - pos.y();  // distance from the bottom edge
  if (x <= 249 && x <= d) return Choice{QStringLiteral("Y"), int((static_cast<long long>(d) * yTotal) / (H + 1))};
  if (d <= 249 && x > d) return Choice{QStringLiteral("X"), int((static_cast<long long>(x) * xTotal) / (W + 1))};
  return std::nullopt;
}

bool canRaise(int offset) { return offset < kMaxOffset; }
// Lowering also stops once the offset's magnitude reaches the light's AGC. With offset -10 and AGC
// 10, 10 < 10 fails, so "-" is refused.
bool canLower(int offset, int agc) { return offset > kMinOffset && -offset < agc; }

// Lights in the first two thirds get the caption 10 units right of their bar; later ones get it
// 160 units left, so it stays on the canvas. With xTotal 480 the switch happens at i + 1 = 320.
QPoint xCaptionOrigin(int i, int xTotal, QSize desk) {
  const int right = scaled(desk.width(), i + 1, xTotal);
  const int left = i + 1 < 2 * xTotal / 3 ? right + 10 : right - 160;
  return QPoint(left, desk.height() - 100);
}

// Lights in the first third of the count get the caption 20 units below their point; the rest get
// it 7 above. The x position stays at 60.
QPoint yCaptionOrigin(int i, int yTotal, int y) { return QPoint(60, i < yTotal / 3 ? y + 20 : y - 7); }

QString captionText(int i, int adc, int agc) {
  return QStringLiteral("Num:%1  ADC:%2  AGC:%3").arg(i).arg(adc).arg(agc);
}

// Entries past the capacity are skipped, but the loop still runs on, so an X block reports its end
// even when light xTotal - 1 lies past the capacity and was not stored. Entries after that light
// are not processed.
bool storeLevelBlock(const p::LevelBlock& b, int xTotal, int yTotal, QSize desk, const PointArrays& a) {
  const bool isX = b.axis == p::kAxisX;
  const int total = isX ? xTotal : yTotal;
  if (total <= 0) return false;  // no coordinates without a count
  const int capacity = isX ? kMaxXLights : kMaxYLights;
  for (int k = 0; k < p::kLevelEntries; ++k) {
    const int light = b.first + k;
    if (light < capacity) {
      const GraphPoints g = isX ? xGraphPoints(light, b.entries[std::size_t(k)], total, desk)
                                : yGraphPoints(light, b.entries[std::size_t(k)], total, desk);
      (isX ? a.xLevel : a.yLevel)[light] = g.level;
      (isX ? a.xAgc : a.yAgc)[light] = g.agc;
    }
    if (isX && light == total - 1) return true;
  }
  return false;
}

// Segments from each point to the one before it, drawn in one call.
static void drawChain(QPainter& p, const QPoint* pts, int n, std::vector<QLine>& lines) {
  // The vector is cleared and reused, so the capacity reserved once in drawGraph serves all four
  // chains. One point or none draws nothing.
  lines.clear();
  for (int i = 1; i < n; ++i) lines.emplace_back(pts[i], pts[i - 1]);
  if (!lines.empty()) p.drawLines(lines.data(), int(lines.size()));
}

// The order is white fill, annotations, X in green, then Y in red. Each axis draws the chosen
// light's bar and caption first, then the thick level chain and the thin AGC chain.
void drawGraph(QPainter& p, const GraphView& v) {
  const int W = v.desk.width(), H = v.desk.height();
  p.fillRect(QRect(0, 0, W, H), Qt::white);
  if (v.xTotal <= 0 || v.yTotal <= 0) return;
  drawAnnotations(p, v.desk, v.xTotal, v.yTotal, v.adcLines, v.font);
  p.setFont(v.font);
  const auto axis = axisOfText(v.dir);
  std::vector<QLine> lines;
  // The X capacity is the larger one, so this reservation covers the Y chains too.
  lines.reserve(kMaxXLights);

  // Lights past the capacity have no points: they are not drawn.
  const int nx = std::min(v.xTotal, kMaxXLights);
  QPen pen(Qt::darkGreen, 1);
  p.setBrush(QBrush(Qt::darkGreen, Qt::SolidPattern));
  if (axis == p::kAxisX && v.num >= 0 && v.num < nx) {
    const QPoint pt = v.xLevel[v.num];
    pen.setWidth(3);
    p.setPen(pen);
    // The bar is one light's width of the canvas wide and runs from the level point down to the
    // bottom edge.
    p.drawRect(QRect(pt.x(), pt.y(), W / v.xTotal, H - pt.y()));
    p.drawText(xCaptionOrigin(v.num, v.xTotal, v.desk), captionText(v.num, v.adc, v.agc));
  }
  pen.setWidth(3);
  p.setPen(pen);
  drawChain(p, v.xLevel, nx, lines);
  // nx is at least 1 here because of the early return, so the last point exists. A 100-unit stub
  // extends it to the right.
  p.drawLine(v.xLevel[nx - 1], v.xLevel[nx - 1] + QPoint(100, 0));
  pen.setWidth(1);
  p.setPen(pen);
  drawChain(p, v.xAgc, nx, lines);
  p.drawLine(v.xAgc[nx - 1], v.xAgc[nx - 1] + QPoint(100, 0));

  const int ny = std::min(v.yTotal, kMaxYLights);
  pen = QPen(Qt::darkRed, 1);
  p.setBrush(QBrush(Qt::darkRed, Qt::SolidPattern));
  if (axis == p::kAxisY && v.num >= 0 && v.num < ny) {
    const QPoint pt = v.yLevel[v.num];
    const int band = H / v.yTotal;
    pen.setWidth(3);
    p.setPen(pen);
    // The bar spans the band just above the point's y and reaches from the left edge out to the
    // level.
    p.drawRect(QRect(0, pt.y() - band, pt.x(), band));
    p.drawText(yCaptionOrigin(v.num, v.yTotal, pt.y()), captionText(v.num, v.adc, v.agc));
  }
  pen.setWidth(3);
  p.setPen(pen);
  drawChain(p, v.yLevel, ny, lines);
  // The stub runs upward, since Y indices grow toward the top.
  p.drawLine(v.yLevel[ny - 1], v.yLevel[ny - 1] - QPoint(0, 100));
  pen.setWidth(1);
  p.setPen(pen);
  drawChain(p, v.yAgc, ny, lines);
  p.drawLine(v.yAgc[ny - 1], v.yAgc[ny - 1] - QPoint(0, 100));
}

// Returns the smallest round step whose spacing reaches minGap, or 1000 if none does. With 480
// lights on 1920 units and a gap of 60, steps 1, 2, 5 and 10 give 4, 8, 20 and 40, so the answer
// is 20 (spacing 80).
int indexStep(int total, int length, int minGap) {
  if (total <= 0 || length <= 0) return 1;
  static const int kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
  for (int step : kSteps)
    if (static_cast<long long>(length) * step / total >= minGap) return step;
  return 1000;
}

void drawAnnotations(QPainter& p, QSize desk, int xTotal, int yTotal, const AdcGuides& g, const QFont& font) {
  const int W = desk.width(), H = desk.height();
  if (xTotal <= 0 || yTotal <= 0 || W <= 0 || H <= 0) return;
  QFont small = font;
  small.setPointSize(8);
  p.setFont(small);
  const QFontMetrics fm(small);
  const QColor ink(90, 90, 90);

  // Light index: X numbers along the top edge, Y numbers along the right one.
  p.setPen(QPen(Qt::darkGreen, 1));
  const int xStep = indexStep(xTotal, W, 60);
  // Numbering starts at the first step, so light 0 is never labelled.
  for (int i = xStep; i < xTotal; i += xStep) {
    const int x = scaled(W, i, xTotal);
    p.drawLine(x, 0, x, 6);
    p.drawText(x + 2, 6 + fm.ascent(), QString::number(i));
  }
  p.setPen(QPen(Qt::darkRed, 1));
  const int yStep = indexStep(yTotal, H, 40);
  for (int i = yStep; i < yTotal; i += yStep) {
    const int y = H - scaled(H, i, yTotal);
    p.drawLine(W - 6, y, W, y);
    const QString n = QString::number(i);
    p.drawText(W - 8 - fm.horizontalAdvance(n), y + fm.ascent() / 2, n);
  }

  // The ADC scale of the levels: X levels rise from the bottom edge, Y levels
  // grow from the left one, one pixel per level step.
  p.setPen(QPen(ink, 1));
  // Each ADC mark is drawn twice: a tick near the right edge at the X level height, and a tick on
  // the bottom edge at the Y level distance.
  for (int adc = 1024; adc <= kAdcFull; adc += 1024) {
    const int level = adc / kAdcPerLevel;
    // Left of the Y light numbers, which take the last few units of the edge.
    p.drawLine(W - 44, H - level, W - 30, H - level);
    const QString t = QStringLiteral("ADC %1").arg(adc);
    p.drawText(W - 48 - fm.horizontalAdvance(t), H - level + fm.ascent() / 2, t);
    p.drawLine(level, H - 10, level, H);
  }

  // Range and threshold lines from the panel's own fields.
  struct Line {
    int adc;
    QColor colour;
    Qt::PenStyle style;
    const char* name;
  };
  const Line guides[] = {{g.minAdc, QColor(30, 90, 200), Qt::DotLine, "ADC range min"},
                         {g.maxAdc, QColor(30, 90, 200), Qt::DotLine, "ADC range max"},
                         {g.minEdgeAdc, QColor(120, 60, 180), Qt::DotLine, "edge range min"},
                         {g.maxEdgeAdc, QColor(120, 60, 180), Qt::DotLine, "edge range max"},
                         {g.adcThreshold, QColor(230, 120, 0), Qt::DashLine, "ADC threshold"},
                         {g.edgeAdcThreshold, QColor(200, 150, 0), Qt::DashLine, "edge threshold"}};
  for (const Line& l : guides) {
    // A field of 0 or less draws nothing. Each guide is drawn both as a horizontal line for X
    // levels and a vertical one for Y levels, with its label centred.
    if (l.adc <= 0) continue;
    const int level = l.adc / kAdcPerLevel;
    p.setPen(QPen(l.colour, 1, l.style));
    p.drawLine(0, H - level, W, H - level);  // for the X levels
    p.drawLine(level, 0, level, H);          // for the Y levels
    p.drawText(W / 2, H - level - 2, QStringLiteral("%1 %2").arg(QLatin1String(l.name)).arg(l.adc));
  }

  // Legend, clear of the panel on the left.
  const int lx = W * 5 / 8, ly = 24, row = fm.height() + 4;
  const QRect box(lx - 8, ly - 8, 330, 4 * row + 12);
  p.setPen(QPen(ink, 1));
  // The fill is nearly opaque white, so curves behind the legend stay faintly visible. The brush
  // is cleared afterwards so the sample lines draw unfilled.
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawRect(box);
  p.setBrush(Qt::NoBrush);
  struct Entry {
    QColor colour;
    int width;
    Qt::PenStyle style;
    QString text;
  };
  const Entry entries[] = {
      {Qt::darkGreen, 3, Qt::SolidLine, QStringLiteral("X lights: level (index along the top)")},
      {Qt::darkGreen, 1, Qt::SolidLine, QStringLiteral("X lights: AGC x 5")},
      {Qt::darkRed, 3, Qt::SolidLine, QStringLiteral("Y lights: level (index along the right)")},
      {Qt::darkRed, 1, Qt::SolidLine, QStringLiteral("Y lights: AGC x 5")},
  };
  for (int k = 0; k < 4; ++k) {
    const int y = ly + k * row + row / 2;
    p.setPen(QPen(entries[k].colour, entries[k].width, entries[k].style));
    p.drawLine(lx, y, lx + 30, y);
    p.setPen(QPen(ink, 1));
    p.drawText(lx + 38, y + fm.ascent() / 2 - 1, entries[k].text);
  }
}

// This inverts the point mapping: an X level is H - y, a Y level is x, and AGC is divided by 5,
// truncating. It is only right for the desk size the points were stored with. All X lights come
// first, then all Y.
std::vector<LightLevel> currentLevels(const GraphView& v) {
  std::vector<LightLevel> out;
  const int H = v.desk.height();
  for (int i = 0; i < std::min(v.xTotal, kMaxXLights); ++i)
    out.push_back({'X', i, H - v.xLevel[i].y(), (H - v.xAgc[i].y()) / 5});
  for (int i = 0; i < std::min(v.yTotal, kMaxYLights); ++i)
    out.push_back({'Y', i, v.yLevel[i].x(), v.yAgc[i].x() / 5});
  return out;
}

}  // namespace tessaron::lights
