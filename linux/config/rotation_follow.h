// The choice of `tessaron rotate --follow on|off|SCREEN`: rotation that
// follows the screen showing the main window ("on"), a screen named by its
// connector ("HDMI-A-1"), or none ("off").
#pragma once

#include <QString>

#include <optional>

#include "xml_data.h"

namespace tessaron::config {

// The choice an argument names; nothing for an empty one.
std::optional<FOLLOW_DATA> followChoiceFromArgument(const QString& argument);

// The choice as the command line shows it: "off", "on" or the screen's name.
QString followChoiceText(const FOLLOW_DATA& choice);

// Stores the choice in the settings file. False with the reason when the
// argument names none or the file could not be written.
bool storeRotationFollow(const QString& argument, QString* error);

}  // namespace tessaron::config
