// The touch, right-button and wheel settings of the setting section: each
// value's name, range and whether the frame gets it, and the touch-settings
// command made of a record. The settings dialog takes its controls' ranges
// from here and the command line checks what it is given against them, so
// both store and send the same.
#pragma once

#include <QString>

#include <vector>

#include "tessaron/protocol/codec.h"
#include "xml_data.h"

namespace tessaron::config {

struct TouchSettingRule {
  const char* key;              // lower-case name: "rb_duration"
  int SETTING_DATA::*member;
  int min, max;                 // the dialog's range (0..1 for an on/off value)
  bool onOff;                   // a check box: 0 or 1
  bool sent;                    // part of the touch-settings command (the double-click values are not)
  const char* meaning;
};

// The eight values in the record's order.
const std::vector<TouchSettingRule>& touchSettingRules();
// The rule of `key` (any case), or nullptr.
const TouchSettingRule* touchSettingRule(const QString& key);
// Why `value` cannot be stored under `rule` ("" when it can).
QString touchSettingRefusal(const TouchSettingRule& rule, int value);

// What the frame is sent for a record: the values as the record holds them.
proto::TouchSettings touchSettingsOf(const SETTING_DATA& s);

}  // namespace tessaron::config
