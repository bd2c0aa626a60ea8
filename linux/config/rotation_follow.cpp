/*
 * Turns a rotate --follow argument into a FOLLOW_DATA choice, shows a choice as text again, and
 * stores it through XML_CLASS::write_follow, which is reached only when the argument parses.
 */
#include "rotation_follow.h"

#include "xml_class.h"

namespace tessaron::config {

std::optional<FOLLOW_DATA> followChoiceFromArgument(const QString& argument) {
  const QString word = argument.trimmed();
  if (word.isEmpty()) return std::nullopt;
  FOLLOW_DATA choice;
  // Matching ignores case: "OFF" gives a default-constructed choice, "On" turns following on with
  // no screen, and any other trimmed word, such as "HDMI-A-1", becomes the screen name.
  if (word.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return choice;
  choice.follow_en = 1;
  if (word.compare(QLatin1String("on"), Qt::CaseInsensitive) != 0) choice.screen = word;
  return choice;
}

QString followChoiceText(const FOLLOW_DATA& choice) {
  if (choice.follow_en == 0) return QStringLiteral("off");
  return choice.screen.isEmpty() ? QStringLiteral("on") : choice.screen;
}

bool storeRotationFollow(const QString& argument, QString* error) {
  const std::optional<FOLLOW_DATA> choice = followChoiceFromArgument(argument);
  if (!choice) {
    if (error) *error = QStringLiteral("say on, off or the name of a screen");
    return false;
  }
  XML_CLASS store;
  if (!store.write_follow(*choice)) {
    if (error) *error = store.lastError();
    return false;
  }
  return true;
}

}  // namespace tessaron::config
