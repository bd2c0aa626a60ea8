// cli-check: the program's command line, the real binary as installed,
// against the real kernel's hiddev node inside the rig's guest, with the frame
// gadget playing the frame. Each command runs as its own process, as a script
// would run it; the checks read its output and exit code and the gadget's log
// of the reports that reached the frame. Lines for the host:
//   RIG CHECK cli.<name> PASS|FAIL <detail>
//   RIG FIGURE cli.<name> <value> <unit>
//   RIG DONE cli <failures>
//
//   cli-check TESSARON FRAME_LOG SCHEMA   (the frame plugged in, its node
//                                          appearing; SCHEMA: the --json schema)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_log.h"
#include "json_schema_check.h"
#include "tessaron/protocol/codec.h"

namespace {

namespace p = tessaron::proto;

// Under software emulation a whole program start (Qt, link-up, identity)
// takes seconds; the guard only turns a hang into a failure.
constexpr int kCommandGuardMs = 90000;
// The gadget's configfs idVendor file; info() reads it and compares it with the vendor the command
// line reports, both parsed as hexadecimal so case and leading zeros do not matter.
const char kGadgetVendor[] = "/sys/kernel/config/usb_gadget/tessaron-frame/idVendor";

// Every result line starts with "RIG " and is flushed at once, so the host sees each line as soon
// as it is written, even when stdout is a pipe.
void say(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::fputs("RIG ", stdout);
  std::vprintf(fmt, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  va_end(args);
}

// Writes the first `count` bytes as two-digit hex, space-separated, never past the report's end;
// for example bytes 03 a3 00 with count 3 give "03 a3 00". The 4-byte buffer holds " xx" and its
// terminator.
std::string hex(const p::Report& r, std::size_t count) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < count && i < r.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", r[i]);
    s += b;
  }
  return s;
}

// Escapes newlines and cuts the text to 300 characters, so a command's output fits inside one
// CHECK line's detail.
std::string oneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return text.left(300).toStdString();
}

// `code` stays -1 unless the process ended normally; a time-out or crash leaves it -1 and explains
// itself in `err`.
struct Ran {
  int code = -1;
  QString out, err;
  double ms = 0;
  std::vector<p::Report> toFrame;  // what reached the gadget while it ran
};

class Checks {
 public:
  Checks(QString program, const std::string& frameLog, const QString& schemaPath)
      : program_(std::move(program)), log_(frameLog), schema_(schemaPath) {
    // A user's session as a script has it: a home for the settings file and
    // a private runtime folder for the single-instance lock and socket.
    QDir().mkpath(QStringLiteral("/tmp/cli-home"));
    QDir().mkpath(QStringLiteral("/tmp/cli-run"));
    // The runtime folder is made owner-only (rwx for the owner).
    QFile::setPermissions(QStringLiteral("/tmp/cli-run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("HOME"), QStringLiteral("/tmp/cli-home"));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/cli-run"));
    // Without these the command starts with no display server to reach, so it has to work
    // headless.
    env_.remove(QStringLiteral("DISPLAY"));
    env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  // Runs the node check, then info, then rotate; without a node the rest cannot pass, so it stops
  // after that one failure.
  void all() {
    const QString node = waitForNode();
    check("node", !node.isEmpty(), node.isEmpty() ? "no /dev/usb/hiddev* appeared within 10 s" : node.toStdString());
    if (node.isEmpty()) return;
    info(node);
    rotate();
  }
  int failures() const { return failures_; }

 private:
  void check(const std::string& name, bool ok, const std::string& detail) {
    if (!ok) ++failures_;
    say("CHECK cli.%s %s %s", name.c_str(), ok ? "PASS" : "FAIL", detail.c_str());
  }
  void figure(const std::string& name, double value, const char* unit) {
    say("FIGURE cli.%s %.1f %s", name.c_str(), value, unit);
  }

  // Polls 100 times at 100 ms, about 10 s. QDir::System is needed because device nodes are not
  // regular files. The first matching entry is returned.
  static QString waitForNode() {
    for (int i = 0; i < 100; ++i) {
      const QStringList nodes = QDir(QStringLiteral("/dev/usb")).entryList({QStringLiteral("hiddev*")}, QDir::System);
      if (!nodes.isEmpty()) return QStringLiteral("/dev/usb/") + nodes.first();
      QThread::msleep(100);
    }
    return {};
  }

  // Marks the frame log before the start, so `since()` later returns only the reports written
  // while this one command ran.
  Ran run(const QStringList& args) {
    Ran r;
    log_.mark();
    QProcess proc;
    proc.setProcessEnvironment(env_);
    // Standard input is the null device, so a command that reads input sees end-of-file instead of
    // waiting.
    proc.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    proc.start(program_, args);
    // On a time-out the process is killed and given 5 s to go; the exit code stays -1.
    if (!proc.waitForFinished(kCommandGuardMs)) {
      proc.kill();
      proc.waitForFinished(5000);
      r.err = QStringLiteral("did not end within %1 s").arg(kCommandGuardMs / 1000);
    } else if (proc.exitStatus() == QProcess::NormalExit) {
      r.code = proc.exitCode();
    } else {
      // The crash note is prefixed here; the process's stderr is appended below.
      r.err = QStringLiteral("crashed: ");
    }
    // The elapsed time includes any wait for the guard or the kill.
    r.ms = double(clock.nsecsElapsed()) / 1e6;
    r.out = QString::fromLocal8Bit(proc.readAllStandardOutput());
    r.err += QString::fromLocal8Bit(proc.readAllStandardError());
    // Only reports toward the frame are kept; the frame's own replies are dropped.
    for (const Wire& w : log_.since())
      if (w.toFrame) r.toFrame.push_back(w.bytes);
    return r;
  }

  // A match needs the whole report to be equal, byte for byte, not just its first bytes.
  static bool reached(const Ran& r, const p::Report& wanted) {
    for (const p::Report& rep : r.toFrame)
      if (rep == wanted) return true;
    return false;
  }

  // What reached the frame during a run, each report's first bytes.
  static std::string heard(const Ran& r) {
    std::string s;
    for (const p::Report& rep : r.toFrame) s += (s.empty() ? "" : ", ") + hex(rep, 4);
    return "[" + s + "]";
  }

  std::string exitDetail(const Ran& r) const {
    return "exit " + std::to_string(r.code) + ", out \"" + oneLine(r.out) + "\"" +
           (r.err.isEmpty() ? std::string() : ", err \"" + oneLine(r.err) + "\"");
  }

  void info(const QString& node) {
    const Ran r = run({QStringLiteral("info"), QStringLiteral("--json")});
    figure("info-run", r.ms, "ms");
    // The exit check reports only the code and stderr; the JSON checks below report the output
    // itself.
    check("info.exit", r.code == 0, "info --json: exit " + std::to_string(r.code) + (r.err.isEmpty() ? "" : ", err \"" + oneLine(r.err) + "\""));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    const QJsonObject o = doc.object();
    check("info.json", error.error == QJsonParseError::NoError && doc.isObject() && o.value("schema").toInt() == 1 &&
                           o.value("command").toString() == QLatin1String("info"),
          error.error == QJsonParseError::NoError ? "one object, schema " + std::to_string(o.value("schema").toInt()) +
                                                        ", command " + o.value("command").toString().toStdString()
                                                  : "does not parse: " + error.errorString().toStdString() + ": \"" +
                                                        oneLine(r.out) + "\"");
    // An unreadable schema file counts as a failure, not as a pass. A document that is not an
    // object is added to the errors whatever the schema says.
    QStringList broken = schema_.loaded() ? schema_.errors(doc.object()) : QStringList{QStringLiteral("the schema file cannot be read")};
    if (!doc.isObject()) broken << QStringLiteral("not an object");
    check("info.schema", broken.isEmpty(),
          broken.isEmpty() ? "holds to the command line's schema" : oneLine(broken.join(QLatin1String("; "))));
    check("info.linked", o.value("linked").toBool(),
          "linked " + std::string(o.value("linked").toBool() ? "true" : "false") + ", status \"" +
              o.value("status").toString().toStdString() + "\"");
    const QJsonObject frame = o.value("frame").toObject();
    // The command line must name the same hiddev node the kernel created, as found by
    // waitForNode().
    check("info.node", frame.value("node").toString() == node,
          "frame.node \"" + frame.value("node").toString().toStdString() + "\", the kernel's node " + node.toStdString());
    QFile vendorFile(QString::fromLatin1(kGadgetVendor));
    // If the file cannot be read the text is empty, its parse fails, and the check fails.
    const QString gadgetVendor = vendorFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(vendorFile.readAll()).trimmed() : QString();
    bool ok1 = false, ok2 = false;
    const uint wantedVendor = gadgetVendor.toUInt(&ok1, 16);
    const uint gotVendor = frame.value("usbVendor").toString().toUInt(&ok2, 16);
    check("info.usb-vendor", ok1 && ok2 && wantedVendor == gotVendor,
          "frame.usbVendor \"" + frame.value("usbVendor").toString().toStdString() + "\", the gadget's idVendor " +
              gadgetVendor.toStdString() + ", usbProduct \"" + frame.value("usbProduct").toString().toStdString() + "\"");
    const QJsonObject id = frame.value("identity").toObject();
    bool identity = !frame.value("model").toString().isEmpty() && !frame.value("firmware").toString().isEmpty() &&
                    !frame.value("usbProduct").toString().isEmpty();
    // Each identity field only needs to be a JSON string; an empty string passes, while model,
    // firmware and usbProduct must be non-empty.
    for (const char* key : {"serial", "batch", "pid", "sid"}) identity = identity && id.value(key).isString();
    check("info.identity", identity,
          "model \"" + frame.value("model").toString().toStdString() + "\", firmware \"" +
              frame.value("firmware").toString().toStdString() + "\", serial \"" + id.value("serial").toString().toStdString() +
              "\", batch \"" + id.value("batch").toString().toStdString() + "\", pid \"" +
              id.value("pid").toString().toStdString() + "\", sid \"" + id.value("sid").toString().toStdString() + "\"");
  }

  void rotate() {
    // As the gadget sees them: the link puts the report ID in front.
    p::Report set90 = p::encodeRotationSet(1), query = p::encodeRotationQuery();
    set90[0] = query[0] = p::kReportId;
    const Ran set = run({QStringLiteral("rotate"), QStringLiteral("90")});
    figure("rotate-set-run", set.ms, "ms");
    // The output must be exactly "90" and one newline, with exit code 0.
    check("rotate-set.exit", set.code == 0 && set.out == QLatin1String("90\n"), "rotate 90: " + exitDetail(set));
    // The set report is compared over its full length, while only its first six bytes appear in
    // the detail.
    check("rotate-set.wire", reached(set, set90),
          hex(set90, 6) + (reached(set, set90) ? " reached the frame" : " NOT among what reached the frame " + heard(set)));
    // The query runs as a new process after the set, so "90" here has to come from the frame.
    const Ran shown = run({QStringLiteral("rotate")});
    figure("rotate-query-run", shown.ms, "ms");
    check("rotate-query.exit", shown.code == 0 && shown.out == QLatin1String("90\n"), "rotate: " + exitDetail(shown));
    // Showing asks the frame and sets nothing.
    const bool asked = reached(shown, query), setAgain = reached(shown, set90);
    // The query must reach the frame, and the set report must not reach it again during this run.
    check("rotate-query.wire", asked && !setAgain,
          hex(query, 4) + (asked ? " reached the frame" : " NOT among what reached the frame " + heard(shown)) + (setAgain ? ", and a rotation set it should not have" : ", no set"));
  }

  QString program_;
  // Constructing the FrameLog marks the log's end, and each run() marks it again.
  FrameLog log_;
  clitest::SchemaCheck schema_;
  QProcessEnvironment env_;
  int failures_ = 0;
};

}  // namespace

// Exits 2 on missing arguments, otherwise 0 with no failed checks and 1 with any.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: cli-check TESSARON FRAME_LOG SCHEMA\n");
    return 2;
  }
  Checks checks(QString::fromLocal8Bit(argv[1]), argv[2], QString::fromLocal8Bit(argv[3]));
  checks.all();
  // The DONE line carries the failure count, so the host can check it against the CHECK lines.
  say("DONE cli %d", checks.failures());
  return checks.failures() == 0 ? 0 : 1;
}
