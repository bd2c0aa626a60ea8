// Everything the support commands learn from outside the process, behind one
// narrow seam: where sysfs and /dev are, where udev rules live, the
// environment, and a runner for outside programs. The real machine fills it
// with the fixed system places; the tests point it at a fake tree and put
// fake programs on PATH.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaron::doctor {

struct CommandResult {
  bool started = false;  // false: the program is not there or could not run
  int exitCode = -1;
  QByteArray output;     // standard output
};

struct Machine {
  QString sysfsRoot = QStringLiteral("/sys");
  QString devRoot = QStringLiteral("/dev");
  // Where udev reads rules from, in its own order of precedence.
  QStringList rulesDirs = {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
                           QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
                           QStringLiteral("/lib/udev/rules.d")};
  // Where `doctor --fix` puts the rule: the administrator's own folder, which
  // a later package install does not fight with.
  QString ruleInstallPath = QStringLiteral("/etc/udev/rules.d/60-tessaron.rules");
  // The udevadm that --fix runs as root: a fixed path, never looked up on
  // the user's PATH.
  QString rootUdevadm = QStringLiteral("/usr/bin/udevadm");
  QString settingsFile;
  // The home directory, which the bundle keeps out of every text it writes.
  QString home;

  std::function<QByteArray(const char* name)> env;
  // Runs `program` (an absolute path, or a fixed name looked up on PATH) with
  // an argument list, never through a shell; `input` goes to its stdin.
  std::function<CommandResult(const QString& program, const QStringList& args, const QByteArray& input)> run;
  // Whether this user may open the node for reading and writing.
  std::function<bool(const QString& node)> canReadWrite;
  // Whether the kernel's device events can be received.
  std::function<bool()> deviceEventsAvailable;

  // The real machine.
  static Machine system();
};

// Runs a program by argv with QProcess, the program looked up on PATH when it
// is not an absolute path. Waits at most timeoutMs (-1: as long as it takes,
// for a password prompt).
CommandResult runProgram(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs);

}  // namespace tessaron::doctor
