/*
 * Runs the checks of the doctor command against a Machine, which supplies the paths, the
 * environment and the running of outside tools, so every check reads sysfs, /dev, the rule folders
 * and tools through it. run() finds the first frame once and hands that result to the
 * frame-dependent checks, then sharpens the node check's advice from the rule and uaccess results.
 * fix() works from a finished list of checks: it installs the udev rule through pkexec and
 * triggers udev on the frame, records each step as a FixAction and gathers commands to run by hand
 * when a step did not finish. The free functions turn checks into text lines or JSON.
 */
#include "doctor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <utility>

#include "settings_file.h"
#include "tessaron/protocol/vendor.h"
#include "udev_rule.h"

namespace tessaron::doctor {

namespace {

// The rule's file name, looked for in each rules folder and written by the rule installation.
const QString kRuleName = QStringLiteral("60-tessaron.rules");

// The family's vendor id as four zero-padded lower-case hex digits; the same form appears in sysfs
// idVendor and in the rule's ATTRS match, e.g. an id of 0x1a would read "001a".
QString vendorHex() { return QStringLiteral("%1").arg(tessaron::proto::kFamilyVendorId, 4, 16, QLatin1Char('0')); }

// A sysfs attribute's first line, "" when it cannot be read.
QString attribute(const QString& path) {
  // Only the start of the first line is read; trimmed drops the newline that ends sysfs
  // attributes.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readLine(256)).trimmed();
}

// The id is taken as Latin-1; fix defaults to empty, which the text and JSON output treat as no
// advice.
Check make(const char* id, Status status, QString detail, QString fix = {}) {
  return Check{QString::fromLatin1(id), status, std::move(detail), std::move(fix)};
}

// Shared advice of every failure that --fix can mend: node access, rule and uaccess.
const QString kFixCommand = QStringLiteral("run `tessaron doctor --fix`");

}  // namespace

Doctor::Doctor(Machine machine) : m_(std::move(machine)) {}

QString Doctor::ruleText() { return QString::fromUtf8(kUdevRuleText); }

// Rewrites only the home itself or a path below it, so /home/a turns /home/a/.config/x into
// ~/.config/x but leaves /home/ab as it is. An empty or root home leaves every path unchanged, as
// otherwise every absolute path would match.
QString Doctor::privatePath(const QString& path) const {
  if (!m_.home.isEmpty() && m_.home != QLatin1String("/") &&
      (path == m_.home || path.startsWith(m_.home + QLatin1Char('/'))))
    return QLatin1Char('~') + path.mid(m_.home.size());
  return path;
}

// Stops at the first hiddev entry whose vendor parses as hex and equals the family's; frame is
// written only then, so a call that finds nothing leaves it as it was.
bool Doctor::findFrame(FoundFrame& frame) const {
  // Like the program's own search: the USB device above each hiddev class
  // device names its vendor; no node is opened for this.
  QDir dir(m_.sysfsRoot + QStringLiteral("/class/usbmisc"));
  // Name order makes the choice repeatable with several frames plugged in; it is textual, so
  // hiddev10 comes before hiddev2.
  const QStringList names = dir.entryList({QStringLiteral("hiddev*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
  for (const QString& name : names) {
    const QString syspath = dir.filePath(name);
    bool ok = false;
    // The vendor is read one level above the class device's device link; a missing or unparsable
    // attribute skips the entry.
    const int vendor = attribute(syspath + QStringLiteral("/device/../idVendor")).toInt(&ok, 16);
    if (!ok || vendor != tessaron::proto::kFamilyVendorId) continue;
    frame.name = name;
    frame.syspath = syspath;
    // A product that does not parse is kept as -1, which checkFrame shows as "?".
    frame.product = attribute(syspath + QStringLiteral("/device/../idProduct")).toInt(&ok, 16);
    if (!ok) frame.product = -1;
    // Cleared so a node from an earlier call cannot survive; /usb/hid/ is tried before /usb/, the
    // first existing path wins, and the node stays empty when neither exists.
    frame.node.clear();
    for (const char* sub : {"/usb/hid/", "/usb/"}) {
      const QString node = m_.devRoot + QLatin1String(sub) + name;
      if (QFileInfo::exists(node)) {
        frame.node = node;
        break;
      }
    }
    return true;
  }
  return false;
}

// Example: product 0x12 is shown as 0012 next to the vendor digits.
Check Doctor::checkFrame(bool found, const FoundFrame& frame) const {
  if (!found)
    return make("frame", Status::Fail,
                QStringLiteral("No touch frame of the family (USB vendor %1) is plugged in.").arg(vendorHex()),
                QStringLiteral("plug the frame in; if it is, try another USB port or cable"));
  return make("frame", Status::Ok,
              QStringLiteral("Touch frame %1 (USB %2:%3).")
                  .arg(frame.name, vendorHex(),
                       frame.product < 0 ? QStringLiteral("?") : QStringLiteral("%1").arg(frame.product, 4, 16, QLatin1Char('0'))));
}

// Three outcomes beyond Ok: no frame skips, a frame without a node fails with driver advice, and a
// node this user cannot open for reading and writing fails with the fix command, which run() may
// replace.
Check Doctor::checkNode(bool found, const FoundFrame& frame) const {
  if (!found) return make("node", Status::Skip, QStringLiteral("No frame, so no node to check."));
  if (frame.node.isEmpty())
    return make("node", Status::Fail, QStringLiteral("The frame has no node for %1 under /dev/usb.").arg(frame.name),
                QStringLiteral("check that the kernel's hiddev driver is loaded (usbhid) and re-plug the frame"));
  if (!m_.canReadWrite(frame.node))
    return make("node", Status::Fail,
                QStringLiteral("%1 cannot be opened for reading and writing by this user.").arg(frame.node),
                kFixCommand);
  return make("node", Status::Ok, QStringLiteral("%1 is readable and writable by this user.").arg(frame.node));
}

// Only the first folder in rulesDirs that holds the rule decides: its path goes to where even when
// the check then fails, and the file passes only when it has the vendor's ATTRS match, in any
// case, and mentions uaccess. A file that cannot be opened counts as not installed; at most 64 KiB
// is read. where must not be null.
bool Doctor::ruleInstalled(QString* where) const {
  // udev takes a rule name from the first folder that has it; that one counts.
  const QString match = QStringLiteral("ATTRS{idVendor}==\"%1\"").arg(vendorHex());
  for (const QString& dir : m_.rulesDirs) {
    const QString path = dir + QLatin1Char('/') + kRuleName;
    if (!QFileInfo::exists(path)) continue;
    *where = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    return text.contains(match, Qt::CaseInsensitive) && text.contains(QLatin1String("uaccess"));
  }
  return false;
}

Check Doctor::checkRule() const {
  QString where;
  // An empty where means no folder had the file; a set one means the file found there is wrong or
  // unreadable.
  if (ruleInstalled(&where)) return make("rule", Status::Ok, QStringLiteral("The udev rule is installed: %1.").arg(where));
  if (!where.isEmpty())
    return make("rule", Status::Fail,
                QStringLiteral("%1 does not give the frame's node to the user at the seat.").arg(where), kFixCommand);
  return make("rule", Status::Fail, QStringLiteral("The udev rule %1 is not installed.").arg(kRuleName), kFixCommand);
}

Check Doctor::checkUaccess(bool found, const FoundFrame& frame) const {
  if (!found || frame.node.isEmpty()) return make("uaccess", Status::Skip, QStringLiteral("No node to ask udev about."));
  // Asks udevadm for the node's properties and looks for uaccess among its tags.
  const CommandResult r =
      m_.run(QStringLiteral("udevadm"), {QStringLiteral("info"), QStringLiteral("--query=property"),
                                         QStringLiteral("--name=") + frame.node},
             {});
  // Not starting, or a nonzero exit, only warns: the tag is then unknown rather than known to be
  // missing.
  if (!r.started)
    return make("uaccess", Status::Warn, QStringLiteral("udevadm is not there, so udev's tags are unknown."),
                QStringLiteral("install udev"));
  if (r.exitCode != 0)
    return make("uaccess", Status::Warn, QStringLiteral("udev does not know %1.").arg(frame.node),
                QStringLiteral("re-plug the frame"));
  for (const QByteArray& line : r.output.split('\n')) {
    // udev lists tags between colons, so ":uaccess:" matches the whole tag and not a longer one
    // holding the word.
    if ((line.startsWith("TAGS=") || line.startsWith("CURRENT_TAGS=")) && line.contains(":uaccess:"))
      return make("uaccess", Status::Ok, QStringLiteral("udev gave %1 the uaccess tag.").arg(frame.node));
  }
  return make("uaccess", Status::Fail, QStringLiteral("udev has not tagged %1 with uaccess.").arg(frame.node),
              kFixCommand);
}

Check Doctor::checkEvents() const {
  // The Machine decides; a failure's advice points at containers or sandboxes, or at plugging the
  // frame in before the program starts.
  if (m_.deviceEventsAvailable())
    return make("events", Status::Ok, QStringLiteral("The kernel's device events can be received."));
  return make("events", Status::Fail, QStringLiteral("The kernel's device events cannot be received here."),
              QStringLiteral("run Tessaron outside the container or sandbox, or plug the frame in before it starts"));
}

Check Doctor::checkSettings() const {
  const QString shown = privatePath(m_.settingsFile);
  // An empty settings path stands for an account without home, so it is tested before the path is
  // used.
  if (m_.settingsFile.isEmpty())
    return make("settings", Status::Fail, QStringLiteral("This account has no home directory for the settings file."),
                QStringLiteral("give the account a home directory"));
  const QFileInfo info(m_.settingsFile);
  // Walks up from the file's folder to the nearest ancestor that exists, stopping at /, and passes
  // when that one is a writable folder; with ~/.config absent, for example, the walk reaches ~ and
  // tests it.
  if (!info.exists()) {
    // The first save creates it (and ~/.config with it).
    QFileInfo dir(info.absolutePath());
    while (!dir.exists() && dir.absoluteFilePath() != QLatin1String("/")) dir = QFileInfo(dir.absolutePath());
    if (dir.isDir() && dir.isWritable())
      return make("settings", Status::Ok, QStringLiteral("%1 does not exist yet; the first save creates it.").arg(shown));
    return make("settings", Status::Fail, QStringLiteral("%1 cannot be created.").arg(shown),
                QStringLiteral("make %1 a folder you may write to").arg(privatePath(dir.absoluteFilePath())));
  }
  // A file that exists must read as a regular file within the size limit; anything else fails with
  // advice to move it away.
  const tessaron::config::FileRead read =
      tessaron::config::readRegularFile(m_.settingsFile, tessaron::config::kMaxSettingsFileSize);
  if (read.outcome != tessaron::config::FileRead::Read)
    return make("settings", Status::Fail, QStringLiteral("%1 cannot be read as a settings file.").arg(shown),
                QStringLiteral("move %1 away; Tessaron writes a new one").arg(shown));
  // The folder is tested as well, since the question is whether the file can be replaced and not
  // only written.
  if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable())
    return make("settings", Status::Fail, QStringLiteral("%1 cannot be replaced by this user.").arg(shown),
                QStringLiteral("make %1 and its folder yours (chown) and writable").arg(shown));
  return make("settings", Status::Ok, QStringLiteral("%1 is readable and writable.").arg(shown));
}

Check Doctor::checkTray() const {
  // Asks the session bus, through busctl, whether a StatusNotifier host is registered; only the
  // exact reply "b true" passes, and anything else, a missing busctl included, is only a warning.
  const CommandResult r = m_.run(
      QStringLiteral("busctl"),
      {QStringLiteral("--user"), QStringLiteral("get-property"), QStringLiteral("org.kde.StatusNotifierWatcher"),
       QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
       QStringLiteral("IsStatusNotifierHostRegistered")},
      {});
  if (r.started && r.exitCode == 0 && r.output.trimmed() == "b true")
    return make("tray", Status::Ok, QStringLiteral("A tray host is there."));
  return make("tray", Status::Warn, QStringLiteral("No tray host answered on the session bus."),
              QStringLiteral("add a tray (notification area) to the panel; without one, closing the window ends "
                             "Tessaron"));
}

Check Doctor::checkSession() const {
  // XDG_SESSION_TYPE decides when it names wayland or x11 in any case; otherwise WAYLAND_DISPLAY,
  // then DISPLAY, decide. Example: type "tty" with DISPLAY set counts as X11.
  QString type = QString::fromLocal8Bit(m_.env("XDG_SESSION_TYPE")).toLower();
  if (type != QLatin1String("wayland") && type != QLatin1String("x11")) {
    if (!m_.env("WAYLAND_DISPLAY").isEmpty())
      type = QStringLiteral("wayland");
    else if (!m_.env("DISPLAY").isEmpty())
      type = QStringLiteral("x11");
  }
  if (type == QLatin1String("wayland"))
    return make("session", Status::Ok,
                QStringLiteral("Wayland session: the frame keeps rotation and calibration, so they hold here too."));
  if (type == QLatin1String("x11")) return make("session", Status::Ok, QStringLiteral("X11 session."));
  return make("session", Status::Warn, QStringLiteral("No graphical session (the command line needs none)."),
              QStringLiteral("start Tessaron's window from a desktop session"));
}

Check Doctor::checkScreens() const {
  // Lists the DRM connectors (card*-*) whose status reads connected, each named by the part after
  // the first '-' plus the first line of its modes file when there is one: card0-HDMI-A-1 with
  // mode 1920x1080 shows as "HDMI-A-1 1920x1080".
  QDir dir(m_.sysfsRoot + QStringLiteral("/class/drm"));
  QStringList screens;
  for (const QString& name : dir.entryList({QStringLiteral("card*-*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name)) {
    if (attribute(dir.filePath(name) + QStringLiteral("/status")) != QLatin1String("connected")) continue;
    const QString mode = attribute(dir.filePath(name) + QStringLiteral("/modes"));
    const QString connector = name.mid(name.indexOf(QLatin1Char('-')) + 1);
    screens << (mode.isEmpty() ? connector : connector + QLatin1Char(' ') + mode);
  }
  if (screens.isEmpty())
    return make("screens", Status::Warn, QStringLiteral("No connected screen found in sysfs."),
                QStringLiteral("connect the display the frame sits on"));
  // The plural s is added only when the count is not one.
  return make("screens", Status::Ok,
              QStringLiteral("%1 connected screen%2: %3.")
                  .arg(screens.size())
                  .arg(screens.size() == 1 ? QString() : QStringLiteral("s"), screens.join(QStringLiteral(", "))));
}

// findFrame runs once so every frame-dependent check sees the same frame. The list order is fixed
// and the indices below rely on it: 1 is node, 2 rule, 3 uaccess.
std::vector<Check> Doctor::run() const {
  FoundFrame frame;
  const bool found = findFrame(frame);
  std::vector<Check> checks = {checkFrame(found, frame), checkNode(found, frame), checkRule(),
                               checkUaccess(found, frame), checkEvents(),         checkSettings(),
                               checkTray(),                checkSession(),        checkScreens()};
  // With the rule in place and the tag on the node, udev gives the node to
  // the user at the seat only: a session elsewhere (ssh, another seat) is why.
  if (checks[1].status == Status::Fail && !frame.node.isEmpty() && checks[2].status == Status::Ok &&
      checks[3].status == Status::Ok)
    checks[1].fix = QStringLiteral("run Tessaron in the session at the seat; the rule gives the node only to the user "
                                   "logged in there");
  return checks;
}

namespace {

// An id missing from the list reads as Skip, so fix() takes it as nothing to mend.
Status statusOf(const std::vector<Check>& checks, const char* id) {
  for (const Check& c : checks)
    if (c.id == QLatin1String(id)) return c.status;
  return Status::Skip;
}

// Not started is unavailable, exit 0 is done, and any code other than those below is failed.
QString outcomeOf(const CommandResult& r) {
  if (!r.started) return QStringLiteral("unavailable");
  if (r.exitCode == 0) return QStringLiteral("done");
  // pkexec: 126 the user dismissed the dialog or was not allowed, 127 the
  // password was not given.
  if (r.exitCode == 126 || r.exitCode == 127) return QStringLiteral("refused");
  return QStringLiteral("failed");
}

}  // namespace

// The frame is searched afresh so the trigger aims at what is plugged in now. The rule is
// installed when its check failed; a trigger is wanted only with a frame present and a failed node
// or uaccess check.
std::vector<FixAction> Doctor::fix(const std::vector<Check>& checks, std::vector<QString>& say) const {
  std::vector<FixAction> actions;
  FoundFrame frame;
  const bool found = findFrame(frame);
  const bool needRule = statusOf(checks, "rule") == Status::Fail;
  const bool needTrigger =
      found && (statusOf(checks, "node") == Status::Fail || statusOf(checks, "uaccess") == Status::Fail);
  if (!needRule && !needTrigger) {
    say.push_back(QStringLiteral("Nothing here that --fix can mend."));
    return actions;
  }
  // Both steps need root; the program names stay fixed so that nothing from
  // the environment is run with root's rights.
  const QString udevadm = QFileInfo(m_.rootUdevadm).isExecutable() ? m_.rootUdevadm : QString();
  const QStringList triggerArgs = {QStringLiteral("trigger"), QStringLiteral("--action=change"),
                                   QStringLiteral("--settle"), frame.syspath};
  bool byHand = false;
  bool ruleThere = !needRule;
  if (needRule) {
    // pkexec runs tee with the rule text on its standard input, so tee writes it to the install
    // path; the recorded command leaves that input out.
    const QStringList args = {QStringLiteral("/usr/bin/tee"), m_.ruleInstallPath};
    say.push_back(QStringLiteral("Installing the udev rule as %1 (pkexec asks for the password)...").arg(m_.ruleInstallPath));
    const CommandResult r = m_.run(QStringLiteral("pkexec"), args, ruleText().toUtf8());
    FixAction a{QStringLiteral("install-rule"), outcomeOf(r), QStringList{QStringLiteral("pkexec")} + args};
    // A rule step that did not finish blocks the trigger below and sends the user to the commands
    // run by hand.
    ruleThere = a.outcome == QLatin1String("done");
    byHand = !ruleThere;
    actions.push_back(a);
    say.push_back(QStringLiteral("  %1").arg(a.outcome));
  }
  // When the rule was already fine, ruleThere starts true and only the trigger runs.
  if (needTrigger && ruleThere) {
    if (udevadm.isEmpty()) {
      actions.push_back({QStringLiteral("trigger"), QStringLiteral("unavailable"), {}});
      byHand = true;
    } else {
      say.push_back(QStringLiteral("Letting udev apply the rule to %1...").arg(frame.name));
      const CommandResult r = m_.run(QStringLiteral("pkexec"), QStringList{udevadm} + triggerArgs, {});
      FixAction a{QStringLiteral("trigger"), outcomeOf(r), QStringList{QStringLiteral("pkexec"), udevadm} + triggerArgs};
      byHand = byHand || a.outcome != QLatin1String("done");
      actions.push_back(a);
      say.push_back(QStringLiteral("  %1").arg(a.outcome));
    }
  }
  // The rule line is printed only when the rule was wanted and not installed, the trigger line
  // whenever a frame was found; a refused rule with a frame present prints both.
  if (byHand) {
    say.push_back(QStringLiteral("Run these as root (sudo here), then check again with `tessaron doctor`:"));
    if (needRule && !ruleThere)
      say.push_back(QStringLiteral("  tessaron doctor --rule | sudo tee %1").arg(m_.ruleInstallPath));
    if (found)
      say.push_back(QStringLiteral("  sudo udevadm trigger --action=change --settle %1").arg(frame.syspath));
  }
  return actions;
}

// The lower-case names of the text and JSON output; the return after the switch covers values
// outside the enum.
const char* statusName(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::Warn: return "warn";
    case Status::Fail: return "fail";
    case Status::Skip: return "skip";
  }
  return "skip";
}

// Only Fail counts; Warn and Skip leave the result false.
bool anyFailed(const std::vector<Check>& checks) {
  for (const Check& c : checks)
    if (c.status == Status::Fail) return true;
  return false;
}

// The upper-case status is left-aligned in four characters and the id in eight, then comes the
// detail and any fix after "Fix:" with a closing full stop, e.g. "OK   frame    Touch frame ...".
std::string checksText(const std::vector<Check>& checks) {
  std::string text;
  for (const Check& c : checks) {
    QString line = QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(statusName(c.status)).toUpper(), -4)
                       .arg(c.id, -8)
                       .arg(c.detail);
    if (!c.fix.isEmpty()) line += QStringLiteral(" Fix: ") + c.fix + QLatin1Char('.');
    text += line.toStdString() + '\n';
  }
  return text;
}

// The fix key is present only when there is advice, so a reader takes a missing key as none.
QJsonObject checkJson(const Check& check) {
  QJsonObject o{{QStringLiteral("id"), check.id},
                {QStringLiteral("status"), QString::fromLatin1(statusName(check.status))},
                {QStringLiteral("detail"), check.detail}};
  if (!check.fix.isEmpty()) o.insert(QStringLiteral("fix"), check.fix);
  return o;
}

}  // namespace tessaron::doctor
