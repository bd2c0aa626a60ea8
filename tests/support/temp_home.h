// Points HOME and XDG_RUNTIME_DIR at a temporary directory for the life of a
// test program or of one test (processes it starts inherit them), so that no
// test reads or writes the user's settings file, instance lock or socket, nor
// what an earlier test left. The variables are put back at the end; the
// settings file goes under path() + "/.config".
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace tessaron::test {

class TempHome {
 public:
  TempHome() : oldHome_(saved("HOME")), oldRuntime_(saved("XDG_RUNTIME_DIR")) {
    const QString home = dir_.path();
    const QString runtime = home + "/runtime";
    QDir().mkpath(home + "/.config");
    QDir().mkpath(runtime);
    // The runtime directory must be the user's alone, as the real one is.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
  }

  ~TempHome() {
    restore("HOME", oldHome_);
    restore("XDG_RUNTIME_DIR", oldRuntime_);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  static std::optional<QByteArray> saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
  }
  static void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value) qputenv(name, *value);
    else qunsetenv(name);
  }

  std::optional<QByteArray> oldHome_;
  std::optional<QByteArray> oldRuntime_;
  QTemporaryDir dir_;
};

}  // namespace tessaron::test
