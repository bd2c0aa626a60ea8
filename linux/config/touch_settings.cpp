/*
 * Holds the rules for the touch, right-button and wheel values of the setting section, with lookup
 * by name, a range check and the command built from a record. A rule's member pointer reaches its
 * value in any SETTING_DATA. The same table bounds the dialog and the command line.
 */
#include "touch_settings.h"

namespace tessaron::config {

const std::vector<TouchSettingRule>& touchSettingRules() {
  // The function-local static is built once, on the first call. Rules marked sent=false, the
  // double-click pair, are not copied into the command by touchSettingsOf.
  static const std::vector<TouchSettingRule> rules{
      {"all_en", &SETTING_DATA::all_en, 0, 1, true, true, "touch input on"},
      {"rb_en", &SETTING_DATA::rb_en, 0, 1, true, true, "press and hold gives a right-button click"},
      {"rb_duration", &SETTING_DATA::rb_duration, 500, 2500, false, true, "hold time before the right-button click, ms"},
      {"rb_ran", &SETTING_DATA::rb_ran, 1, 5, false, true, "spatial tolerance of the hold"},
      {"db_speed", &SETTING_DATA::db_speed, 300, 900, false, false, "double-click speed, ms (stored only)"},
      {"db_ran", &SETTING_DATA::db_ran, 20, 60, false, false, "double-click spatial tolerance (stored only)"},
      {"wheel_en", &SETTING_DATA::wheel_en, 0, 1, true, true, "finger acts as wheel"},
      {"wheel_sen", &SETTING_DATA::wheel_sen, 1, 3, false, true, "wheel sensitivity, 1 = highest"},
  };
  return rules;
}

const TouchSettingRule* touchSettingRule(const QString& key) {
  for (const TouchSettingRule& r : touchSettingRules())
    if (key.compare(QLatin1String(r.key), Qt::CaseInsensitive) == 0) return &r;
  return nullptr;
}

QString touchSettingRefusal(const TouchSettingRule& rule, int value) {
  // Both bounds are inclusive. For rb_duration, 2500 passes, while 2600 gives "rb_duration takes
  // 500 to 2500, not 2600".
  if (value >= rule.min && value <= rule.max) return {};
  return QStringLiteral("%1 takes %2 to %3, not %4").arg(QLatin1String(rule.key)).arg(rule.min).arg(rule.max).arg(value);
}

proto::TouchSettings touchSettingsOf(const SETTING_DATA& s) {
  proto::TouchSettings t;
  // Values are copied unchecked, exactly as the record holds them.
  t.allEn = s.all_en;
  t.rbEn = s.rb_en;
  t.rbDuration = s.rb_duration;
  t.rbRan = s.rb_ran;
  t.wheelEn = s.wheel_en;
  t.wheelSen = s.wheel_sen;
  return t;
}

}  // namespace tessaron::config
