// The frame's light levels as a table: one row per light, the same for the
// diagnostics screen's "save" and the command line.
#pragma once

#include <QString>

#include <vector>

namespace tessaron::lights {

// A level is the light's ADC value on an 8-bit scale: 16 ADC units per level
// step (a 12-bit ADC), so the ADC fields of the panel can be drawn as lines.
inline constexpr int kAdcPerLevel = 16;
inline constexpr int kAdcFull = 4096;

// One light's level and AGC as the frame reported them.
struct LightLevel {
  char axis;  // 'X' or 'Y'
  int light;
  int level;
  int agc;
};

// Comma-separated values with a header line: axis, light, level, ADC, AGC.
QString levelsCsv(const std::vector<LightLevel>& levels);

}  // namespace tessaron::lights
