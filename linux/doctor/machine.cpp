#include "machine.h"

#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>

#include "settings_file.h"
#include "xml_class.h"

namespace tessaron::doctor {

CommandResult runProgram(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs) {
  CommandResult result;
  const QString path = program.startsWith(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return result;
  QProcess process;
  process.setProgram(path);
  process.setArguments(args);
  // Whatever the program says on stderr is its own business (a password
  // agent's chatter, a journal's hints); only stdout is an answer.
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted()) return result;
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.started = true;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput();
  return result;
}

namespace {

bool netlinkUeventsAvailable() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;  // the kernel's own events; port ID chosen by the kernel
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

Machine Machine::system() {
  Machine m;
  m.settingsFile = XML_CLASS::fileName();
  m.home = tessaron::config::homeDirectory();
  m.env = [](const char* name) { return qgetenv(name); };
  m.run = [](const QString& program, const QStringList& args, const QByteArray& input) {
    // pkexec waits for the user at the password prompt.
    const bool asksUser = program.endsWith(QLatin1String("pkexec"));
    return runProgram(program, args, input, asksUser ? -1 : 20000);
  };
  m.canReadWrite = [](const QString& node) { return ::access(node.toLocal8Bit().constData(), R_OK | W_OK) == 0; };
  m.deviceEventsAvailable = netlinkUeventsAvailable;
  return m;
}

}  // namespace tessaron::doctor
