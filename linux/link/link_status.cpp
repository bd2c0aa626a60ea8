/*
 * Turns the link state into the status texts the window and tray show. linkStatusText picks a
 * short line and a longer details text from three inputs: whether a frame is linked, the link
 * core's reason when none is, and whether device events are heard. trayToolTip puts the program's
 * name before those details. trayIconPath picks the tray picture from the same linked flag.
 */
#include "link_status.h"

#include "tessaron/protocol/identity_text.h"
#include "tessaron/protocol/vendor.h"

namespace {

// Converts the protocol helpers' std::string results into the QStrings that the texts are built
// from.
QString fromStd(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

LinkStatusText linkStatusText(bool linked, LinkCore::NoLink why, bool deviceEvents, const HID_VER& id,
                              const QString& model) {
  namespace p = tessaron::proto;
  LinkStatusText t;
  if (linked) {
    // The model is the frame's USB product name; a frame without one is
    // named by its USB ids.
    const QString usb = fromStd(p::hexUpper(id.VendorID, 4) + ":" + p::hexUpper(id.ProductID, 4));
    const QString name = model.isEmpty() ? usb : model;
    const QString firmware = fromStd(p::releaseDotted(id.VersionNumber));
    t.line = QStringLiteral("%1, firmware %2").arg(name, firmware);
    t.details = QStringLiteral("Model %1 (%2), firmware %3").arg(name, usb, firmware);
    // The revision is added only when SVNNUM is nonzero, so a record that holds zero there shows
    // no revision.
    if (id.SVNNUM != 0) t.details += QStringLiteral(", revision %1").arg(fromStd(p::hexUpper(id.SVNNUM, 6)));
  } else if (why == LinkCore::NoLink::NoFrame) {
    t.line = QStringLiteral("No touch frame of the family is plugged in");
    t.details = t.line + QLatin1Char('.');
  } else if (why == LinkCore::NoLink::NodeDenied) {
    t.line = QStringLiteral("A frame is present, but its node cannot be opened");
    t.details = QStringLiteral(
                    "A touch frame of the family (USB vendor %1) is plugged in, but its hiddev node cannot be opened "
                    "for lack of permission. Install the udev rule 60-tessaron.rules and plug the frame in again "
                    "(README, \"Permissions\").")
                    .arg(QString::asprintf("%04x", unsigned(p::kFamilyVendorId)));
  }
  // Any other reason for no link leaves the line empty, so the short notice fills it. The details
  // always gain the polling sentence, after a newline when they already hold text. For example,
  // NoFrame without events gives the no-frame sentence with a period, then the polling sentence.
  if (!deviceEvents) {
    const QString events = QStringLiteral("Device events unavailable: new frames are found by polling.");
    if (t.line.isEmpty()) t.line = QStringLiteral("Device events unavailable");
    t.details = t.details.isEmpty() ? events : t.details + QLatin1Char('\n') + events;
  }
  return t;
}

QString trayToolTip(const LinkStatusText& status) {
  return status.details.isEmpty() ? QStringLiteral("Tessaron") : QStringLiteral("Tessaron\n") + status.details;
}

QString trayIconPath(bool linked) {
  return linked ? QStringLiteral(":/new/ico/image/Velmira Tool Menu.png")
                : QStringLiteral(":/new/ico/image/tray-unlinked.png");
}
