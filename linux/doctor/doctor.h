// The checks of `tessaron doctor`, each with what to do when it fails, and
// the mend of `--fix`: install the package's udev rule with the user's
// consent (pkexec), let udev apply it to the frame's node, check again.
#pragma once

#include <QJsonObject>
#include <QString>

#include <ostream>
#include <vector>

#include "machine.h"

namespace tessaron::doctor {

enum class Status { Ok, Warn, Fail, Skip };

struct Check {
  QString id;  // stable: "frame", "node", "rule", "uaccess", "events", "settings", "tray", "session", "screens"
  Status status = Status::Skip;
  QString detail;
  QString fix;  // empty when nothing is to be done
};

struct FixAction {
  QString action;      // "install-rule", "trigger"
  QString outcome;     // "done", "refused", "unavailable", "failed"
  QStringList command; // what was run (the program first)
};

// A frame of the family found in sysfs.
struct FoundFrame {
  QString name;     // hiddevN
  QString syspath;  // its class device in sysfs
  QString node;     // its node under /dev ("" when there is none)
  int product = -1;
};

class Doctor {
 public:
  explicit Doctor(Machine machine);

  std::vector<Check> run() const;
  // Mends what `checks` found wrong that can be mended here; `say` gets one
  // line per step (the commands to run by hand among them).
  std::vector<FixAction> fix(const std::vector<Check>& checks, std::vector<QString>& say) const;

  // The first frame of the family in sysfs, if any.
  bool findFrame(FoundFrame& frame) const;
  // The udev rule this package installs, as text.
  static QString ruleText();
  // The path with the home directory written as "~".
  QString privatePath(const QString& path) const;

 private:
  Check checkFrame(bool found, const FoundFrame& frame) const;
  Check checkNode(bool found, const FoundFrame& frame) const;
  Check checkRule() const;
  Check checkUaccess(bool found, const FoundFrame& frame) const;
  Check checkEvents() const;
  Check checkSettings() const;
  Check checkTray() const;
  Check checkSession() const;
  Check checkScreens() const;
  bool ruleInstalled(QString* where) const;

  Machine m_;
};

const char* statusName(Status status);
bool anyFailed(const std::vector<Check>& checks);
// One line per check: status, check, detail and its fix.
std::string checksText(const std::vector<Check>& checks);
QJsonObject checkJson(const Check& check);

}  // namespace tessaron::doctor
