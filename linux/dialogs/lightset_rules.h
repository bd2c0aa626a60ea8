// The decisions of the light diagnostics screen, kept apart from its widget:
// the polling cycle, the graph coordinates, the click-to-choose rule, the
// caption placement, the signal intensity limits and the storing of level
// blocks. The widget copies between its controls and these.
#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "light_levels.h"
#include "tessaron/protocol/codec.h"

class QPainter;

namespace tessaron::lights {

inline constexpr int kPollMs = 180;
inline constexpr int kMaxXLights = 500;  // capacity of the X point arrays
inline constexpr int kMaxYLights = 350;  // capacity of the Y point arrays
inline constexpr int kReadPause = 5;     // ticks skipped after a read request (900 ms)
inline constexpr int kWritePause = 10;   // ticks skipped after a write request (1.8 s)
inline constexpr int kMaxOffset = 50;    // "+" stops here
inline constexpr int kMinOffset = -50;   // "-" stops here

// Width and height of the whole desktop (all screens), in drawing units.
QSize desktopSize();

// The polling cycle: light query, Y levels, X levels, again; paused for a
// number of ticks after a read or write of the ADC line settings.
enum class PollAction { Skip, RequestLight, QueryY, QueryX };
PollAction pollTick(int& timerStop, int& timerStep);

// Axis of a choice from the text of the axis field: "X"/"x" or "Y"/"y".
std::optional<std::uint8_t> axisOfText(const QString& dir);
// Number field as the screen reads it: decimal, 0 for anything else.
int numberOfText(const QString& text);
// A choice is valid when the axis is known and 0 <= num < that axis's count.
bool choiceValid(const QString& dir, int num, int xTotal, int yTotal);

// Graph points of one light on a desktop of size `desk`, for a count > 0.
struct GraphPoints {
  QPoint level;
  QPoint agc;
};
GraphPoints xGraphPoints(int i, proto::LevelEntry e, int xTotal, QSize desk);
GraphPoints yGraphPoints(int i, proto::LevelEntry e, int yTotal, QSize desk);

// A mouse release at `pos` chooses a light near the bottom edge (X) or the
// left edge (Y); elsewhere nothing changes.
struct Choice {
  QString dir;  // "X" or "Y"
  int num = 0;
};
std::optional<Choice> choiceFromClick(QPoint pos, QSize desk, int xTotal, int yTotal);

// Signal intensity limits for the offset shown and the light's AGC.
bool canRaise(int offset);
bool canLower(int offset, int agc);

// Baseline origin of the caption of the chosen light.
QPoint xCaptionOrigin(int i, int xTotal, QSize desk);
QPoint yCaptionOrigin(int i, int yTotal, int y);
QString captionText(int i, int adc, int agc);

// Stores the entries of a level block into the point arrays of its axis.
// Entries for lights at or beyond the capacity are dropped, and so is the
// whole block while the axis's count is 0 (no coordinates exist yet). An X
// block ends at light xTotal - 1. Returns true when that light was stored
// (the graph is then repainted); Y blocks never ask for a repaint.
struct PointArrays {
  QPoint* xLevel;
  QPoint* xAgc;
  QPoint* yLevel;
  QPoint* yAgc;
};
bool storeLevelBlock(const proto::LevelBlock& b, int xTotal, int yTotal, QSize desk, const PointArrays& arrays);

// The ADC line settings as the panel's fields hold them (0: not drawn).
struct AdcGuides {
  int minAdc = 0, maxAdc = 0, minEdgeAdc = 0, maxEdgeAdc = 0, adcThreshold = 0, edgeAdcThreshold = 0;
};

// Everything the graph shows.
struct GraphView {
  QSize desk;
  int xTotal = 0;
  int yTotal = 0;
  const QPoint* xLevel = nullptr;
  const QPoint* xAgc = nullptr;
  const QPoint* yLevel = nullptr;
  const QPoint* yAgc = nullptr;
  QString dir;      // text of the axis field
  int num = -1;     // number field
  int adc = 0;      // caption values of the chosen light
  int agc = 0;
  QFont font;
  AdcGuides adcLines;  // the panel's ADC fields, drawn as lines
};
// Fills the canvas white and draws the annotations below, the curves, the
// bar and caption of the chosen light (nothing but white while a count is 0).
void drawGraph(QPainter& p, const GraphView& v);

// ---- what makes the graph readable to service staff ----------------------

// Every `step`-th light gets a number on its axis, so that numbers stand at
// least `minGap` units apart along an edge `length` long; a round step (1, 2,
// 5, 10, 20, 50, ...).
int indexStep(int total, int length, int minGap);

// The annotations, drawn over the white canvas before the curves: the light
// index along the top (X) and the right edge (Y), the ADC scale for each
// axis's levels, the range and threshold lines, and a legend.
void drawAnnotations(QPainter& p, QSize desk, int xTotal, int yTotal, const AdcGuides& g, const QFont& font);

// The levels the graph shows now (lights past the capacity are not held).
std::vector<LightLevel> currentLevels(const GraphView& v);

}  // namespace tessaron::lights
