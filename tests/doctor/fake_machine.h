// A machine for the support commands made of a temporary folder: a sysfs
// tree, a /dev tree, two udev rule folders and fake outside programs that
// act on the tree as the real ones act on the system (udevadm trigger applies
// an installed rule to the node, pkexec runs what it is given unless told to
// refuse). The real program runner runs them, found on PATH.
#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "machine.h"
#include "tessaron/protocol/vendor.h"

namespace tessaron::doctor::test {

// Parent folders are created first. Empty perms leave the permissions the file was created with. A
// failed open stops only this helper, through ASSERT_TRUE.
inline void writeFile(const QString& path, const QByteArray& text, QFile::Permissions perms = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
  f.close();
  if (perms) f.setPermissions(perms);
}

// A missing or unreadable file gives an empty array, so the log of a fake program that never ran
// reads as empty.
inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything lives under a temporary folder that is removed along with the object. The constructor
// puts the fake programs first on PATH, and the destructor restores the old value.
class FakeMachine {
 public:
  FakeMachine() {
    root_ = tmp_.path();
    QDir().mkpath(path("bin"));
    QDir().mkpath(path("state"));
    QDir().mkpath(path("etc-rules"));
    QDir().mkpath(path("lib-rules"));
    QDir().mkpath(path("home/.config"));
    QDir().mkpath(path("dev/usb"));
    // The fake udevadm logs each call. "info" takes the node from its third argument with the
    // "--name=" prefix stripped and reports the uaccess tag only while state/tagged exists.
    // "trigger" looks at the rule file in both rule folders; for each one containing "uaccess" it
    // sets the tag and opens every hiddev node to all users, whatever vendor the rule names.
    writeScript("udevadm",
                "log=\"" + path("state") + "/udevadm.log\"\n"
                "echo \"$*\" >> \"$log\"\n"
                "case \"$1\" in\n"
                "info)\n"
                "  node=${3#--name=}\n"
                "  [ -e \"$node\" ] || exit 1\n"
                "  echo \"DEVNAME=$node\"\n"
                "  if [ -e \"" + path("state") + "/tagged\" ]; then echo 'TAGS=:seat:uaccess:'; else echo 'TAGS=:seat:'; fi\n"
                "  ;;\n"
                "trigger)\n"
                "  for rule in \"" + path("etc-rules") + "/60-tessaron.rules\" \"" + path("lib-rules") + "/60-tessaron.rules\"; do\n"
                "    if grep -q uaccess \"$rule\" 2>/dev/null; then\n"
                "      touch \"" + path("state") + "/tagged\"; chmod 0666 \"" + path("dev/usb") + "\"/hiddev*\n"
                "    fi\n"
                "  done\n"
                "  ;;\n"
                "esac\n");
    // The fake pkexec logs its arguments, exits 126 when the refuse flag exists, and otherwise
    // execs them, so the command asked for really runs.
    writeScript("pkexec",
                "echo \"$*\" >> \"" + path("state") + "/pkexec.log\"\n"
                "[ -e \"" + path("state") + "/refuse\" ] && exit 126\n"
                "exec \"$@\"\n");
    // busctl answers "b true" and succeeds only while the tray flag exists.
    writeScript("busctl", "[ -e \"" + path("state") + "/tray\" ] && echo 'b true' && exit 0\nexit 1\n");
    // The journal line spells out the home path, which the bundle must turn into "~".
    writeScript("journalctl",
                "echo '2026-12-16T04:00:00+0000 seat tessaron[41]: settings file " + path("home") +
                    "/.config/ForTessaron could not be read'\n");
    oldPath_ = qgetenv("PATH");
    // The fake bin folder comes first, followed by the system folders, so tar, grep, chmod and the
    // rest are still found.
    qputenv("PATH", (path("bin") + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
  }
  ~FakeMachine() { qputenv("PATH", oldPath_); }

  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  QString path(const char* relative) const { return path(QString::fromLatin1(relative)); }
  QByteArray log(const char* name) const { return readFile(path(QStringLiteral("state/") + QLatin1String(name))); }

  void writeScript(const char* name, const QString& body) {
    // The shebang is prepended, and the owner gets read, write and execute while others get read
    // and execute.
    writeFile(path(QStringLiteral("bin/") + QLatin1String(name)), ("#!/bin/sh\n" + body).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
  }
  void removeProgram(const char* name) { QFile::remove(path(QStringLiteral("bin/") + QLatin1String(name))); }
  void setFlag(const char* name) { writeFile(path(QStringLiteral("state/") + QLatin1String(name)), ""); }

  // A USB device with one hiddev interface, as sysfs shows it.
  void plug(int n, int vendor, int product, bool worldAccess) {
    // n picks the folders and the node: n 0 gives sys/devices/usb1/1-1, interface 1-1:1.2 and
    // dev/usb/hiddev0.
    const QString usb = path(QStringLiteral("sys/devices/usb1/1-%1").arg(n + 1));
    const QString iface = usb + QStringLiteral("/1-%1:1.2").arg(n + 1);
    QDir().mkpath(iface);
    // Ids are written as four lowercase hex digits with leading zeros, the way sysfs shows them;
    // 0x46d becomes "046d".
    writeFile(usb + QStringLiteral("/idVendor"), QStringLiteral("%1\n").arg(vendor, 4, 16, QLatin1Char('0')).toLatin1());
    writeFile(usb + QStringLiteral("/idProduct"), QStringLiteral("%1\n").arg(product, 4, 16, QLatin1Char('0')).toLatin1());
    const QString cls = path(QStringLiteral("sys/class/usbmisc/hiddev%1").arg(n));
    QDir().mkpath(cls);
    // The class device's "device" link points at the interface folder, not at the USB device that
    // holds idVendor.
    ASSERT_TRUE(QFile::link(iface, cls + QStringLiteral("/device")));
    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    writeFile(path(QStringLiteral("dev/usb/hiddev%1").arg(n)), "",
              worldAccess ? rw | QFile::ReadOther | QFile::WriteOther : rw);
    // World access stands for udev having already applied a uaccess rule, so the tag flag is set
    // as well.
    if (worldAccess) setFlag("tagged");
  }
  void plugFrame(bool worldAccess) { plug(0, tessaron::proto::kFamilyVendorId, 0x0001, worldAccess); }
  // The rule goes into the library rule folder, never to the install path that --fix writes.
  void installRule(const QByteArray& text) { writeFile(path("lib-rules/60-tessaron.rules"), text); }
  // A connected DRM connector on card0 whose modes file holds the one given mode.
  void screen(const char* connector, const char* mode) {
    const QString dir = path(QStringLiteral("sys/class/drm/card0-") + QLatin1String(connector));
    writeFile(dir + QStringLiteral("/status"), "connected\n");
    writeFile(dir + QStringLiteral("/modes"), QByteArray(mode) + '\n');
  }

  // Without an argument the session is Wayland through XDG_SESSION_TYPE. An unset variable reads
  // as an empty array.
  Machine machine(std::map<std::string, std::string> env = {{"XDG_SESSION_TYPE", "wayland"}}) const {
    Machine m;
    m.sysfsRoot = path("sys");
    m.devRoot = path("dev");
    m.rulesDirs = {path("etc-rules"), path("lib-rules")};
    m.ruleInstallPath = path("etc-rules/60-tessaron.rules");
    m.rootUdevadm = path("bin/udevadm");
    m.home = path("home");
    m.settingsFile = path("home/.config/ForTessaron");
    m.env = [env](const char* name) {
      const auto it = env.find(name);
      return it == env.end() ? QByteArray() : QByteArray::fromStdString(it->second);
    };
    m.run = [](const QString& program, const QStringList& args, const QByteArray& input) {
      return runProgram(program, args, input, 30000);
    };
    // The tests may run as root, for whom access() allows everything: the
    // node counts as the user's when the seat's rights (here: others' bits)
    // allow reading and writing.
    m.canReadWrite = [](const QString& node) {
      struct stat st {};
      return ::stat(node.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 0006) == 0006;
    };
    // The device-event check always finds events available on the fake machine.
    m.deviceEventsAvailable = [] { return true; };
    return m;
  }

 private:
  QTemporaryDir tmp_;
  QString root_;
  QByteArray oldPath_;
};

}  // namespace tessaron::doctor::test
