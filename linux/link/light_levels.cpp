/*
 * Writes one CSV row per light after the header, deriving the ADC column as level times
 * kAdcPerLevel, so level 10 gives 160.
 */
#include "light_levels.h"

namespace tessaron::lights {

QString levelsCsv(const std::vector<LightLevel>& levels) {
  QString out = QStringLiteral("axis,light,level,adc,agc\n");
  for (const LightLevel& l : levels)
    out += QStringLiteral("%1,%2,%3,%4,%5\n")
               .arg(QLatin1Char(l.axis))
               .arg(l.light)
               .arg(l.level)
               .arg(l.level * kAdcPerLevel)
               .arg(l.agc);
  return out;
}

}  // namespace tessaron::lights
