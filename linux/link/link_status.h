// What the window and the tray say beside the fixed link texts: why no frame
// is linked, or which frame is. Decided here, shown by the main window.
#pragma once

#include <QString>

#include "hid_ver.h"
#include "link_core.h"

struct LinkStatusText {
  QString line;     // one short line under the status text (empty: nothing to say)
  QString details;  // the whole story, for the tooltips; may hold several lines
};

// `linked`: a frame is linked; `why`: the link core's reason when it is not;
// `deviceEvents`: whether the kernel's device events are heard; `id`: the
// identity record of the linked frame; `model`: its USB product string.
LinkStatusText linkStatusText(bool linked, LinkCore::NoLink why, bool deviceEvents, const HID_VER& id,
                              const QString& model);

// The tray icon's tooltip: the program's name, then the details.
QString trayToolTip(const LinkStatusText& status);

// The tray icon's picture: the program's own while a frame is linked, a
// greyed one with a red mark while none is.
QString trayIconPath(bool linked);
