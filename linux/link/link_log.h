// The link's diagnostics, as Qt logging categories (to standard error unless
// a message handler or QT_LOGGING_RULES says otherwise): "tessaron.link" for
// the device search, the device information and failed sends,
// "tessaron.hotplug" for the kernel's event socket.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcHotplug)

// A failed call in perror's form, "<what>: <the errno text>", as a warning.
void logSysError(const QLoggingCategory& category, const char* what, int err);
