/*
 * Defines the link and hotplug logging categories and a perror-style warning helper.
 */
#include "link_log.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcLink, "tessaron.link")
Q_LOGGING_CATEGORY(lcHotplug, "tessaron.hotplug")

void logSysError(const QLoggingCategory& category, const char* what, int err) {
  qCWarning(category, "%s: %s", what, std::strerror(err));
}
