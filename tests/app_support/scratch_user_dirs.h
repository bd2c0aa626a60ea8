// Points HOME and XDG_RUNTIME_DIR at a temporary directory for the life of a
// test program (processes it starts inherit them), so that no test reads or
// writes the user's settings file, instance lock or socket.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace appsupport {

class ScratchUserDirs {
 public:
  ScratchUserDirs() {
    const QString home = dir_.path();
    const QString runtime = home + "/runtime";
    QDir().mkpath(home + "/.config");
    QDir().mkpath(runtime);
    // The runtime directory must be the user's alone, as the real one is.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace appsupport
