/*
 * Runs the doctor and bundle commands over a Machine, writing to the given streams and returning
 * exit codes. The doctor command parses its flags, runs the checks, may mend and check again, and
 * prints text or one JSON object. The bundle command writes a fixed list of text members into a
 * temporary folder, with the home directory written as "~" in the texts that may name it, and
 * packs them with tar into a gzip archive. The On variants take the Machine and the time as
 * arguments; the plain ones pass the real system and clock.
 */
#include "doctor_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/utsname.h>
#include <unistd.h>

#include "doctor.h"
#include "exit_codes.h"
#include "settings_file.h"
#include "support_commands.h"

#ifndef TESSARON_VERSION
// Taken when the build defines no version, so versions.txt still gets its line.
#define TESSARON_VERSION "unknown"
#endif

namespace tessaron::doctor {

int doctorCommandOn(const Machine& machine, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
  // Flags may come in any order and repeat; any other argument ends with the usage exit code
  // before anything is checked.
  bool fix = false, json = false, rule = false;
  for (const std::string& a : args) {
    if (a == "--fix")
      fix = true;
    else if (a == "--json")
      json = true;
    else if (a == "--rule")
      rule = true;
    else {
      err << "tessaron doctor: unknown option '" << a << "'\nUsage: tessaron doctor [--fix] [--json] [--rule]\n";
      return kExitUsage;
    }
  }
  // --rule wins over the other flags: the rule is printed and nothing is checked or mended.
  if (rule) {
    // What --fix would install, for an administrator to install by hand.
    out << Doctor::ruleText().toStdString();
    return kExitOk;
  }
  const Doctor doctor(machine);
  // after starts as a copy of before, so without --fix, or when fix() attempted nothing, the exit
  // code and "ok" come from the first run.
  const std::vector<Check> before = doctor.run();
  std::vector<Check> after = before;
  std::vector<FixAction> actions;
  std::vector<QString> said;
  if (fix) {
    actions = doctor.fix(before, said);
    if (!actions.empty()) after = doctor.run();
  }
  if (json) {
    auto list = [](const std::vector<Check>& checks) {
      QJsonArray a;
      for (const Check& c : checks) a.append(checkJson(c));
      return a;
    };
    // "ok" follows the final checks while "checks" holds the first run; with --fix the object also
    // gets "actions" and "after", even when no action was attempted.
    QJsonObject o{{QStringLiteral("schema"), QStringLiteral("tessaron-doctor")},
                  {QStringLiteral("version"), kDoctorJsonVersion},
                  {QStringLiteral("ok"), !anyFailed(after)},
                  {QStringLiteral("checks"), list(before)}};
    if (fix) {
      QJsonArray acts;
      for (const FixAction& a : actions)
        acts.append(QJsonObject{{QStringLiteral("action"), a.action},
                                {QStringLiteral("outcome"), a.outcome},
                                {QStringLiteral("command"), QJsonArray::fromStringList(a.command)}});
      o.insert(QStringLiteral("actions"), acts);
      o.insert(QStringLiteral("after"), list(after));
    }
    out << QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
  } else {
    out << checksText(before);
    if (fix) {
      // The lines fix() gave are printed only with --fix, "Nothing here" included; the second
      // table only when an action was attempted.
      for (const QString& line : said) out << line.toStdString() << '\n';
      if (!actions.empty()) out << "After the fix:\n" << checksText(after);
    }
  }
  // Any Fail in the final checks gives the failure exit code; warnings alone still exit Ok.
  return anyFailed(after) ? kExitFailed : kExitOk;
}

int doctorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return doctorCommandOn(Machine::system(), args, out, err);
}

// ---- bundle -------------------------------------------------------------------------

namespace {

struct Member {
  const char* name;
  const char* what;
};

// Names and order must match the texts array in bundleCommandOn, which is indexed alongside this
// list.
const Member kMembers[] = {
    {"doctor.txt", "the checks of `tessaron doctor`"},
    {"info.txt", "the output of `tessaron info`"},
    {"lights.csv", "the frame's light levels"},
    {"settings.xml", "the settings file"},
    {"diagnostics.txt", "Tessaron's messages of the last day from the journal"},
    {"versions.txt", "Tessaron, Qt and kernel versions"},
    {"screens.txt", "session type, screens and their modes"},
};

// Texts from elsewhere may name the home directory (a settings path in a
// message): it is written as "~".
QByteArray scrub(const QByteArray& text, const QString& home) {
  // An empty or root home is left alone, since replacing "/" would rewrite every path; otherwise
  // every occurrence of the home's bytes becomes "~".
  if (home.isEmpty() || home == QLatin1String("/")) return text;
  QByteArray result = text;
  result.replace(home.toLocal8Bit(), "~");
  return result;
}

QByteArray fromSource(const std::function<std::string()>& source) {
  // A missing source and one that returns an empty string both give "not available".
  if (!source) return "not available\n";
  const std::string text = source();
  return text.empty() ? QByteArray("not available\n") : QByteArray::fromStdString(text);
}

QByteArray diagnostics(const Machine& m) {
  // The program's messages go to the journal when the session started it;
  // the user's own journal first, then what the system journal lets this
  // user read of their own processes.
  const QStringList common = {QStringLiteral("_COMM=tessaron"), QStringLiteral("--since=-24h"),
                              QStringLiteral("--lines=500"), QStringLiteral("--no-pager"),
                              QStringLiteral("--output=short-iso")};
  // The user journal is tried first; the first query that starts, exits 0 and returns something
  // other than the no-entries notice wins.
  for (const QStringList& args : {QStringList{QStringLiteral("--user")} + common,
                                  QStringList{QStringLiteral("_UID=%1").arg(::getuid())} + common}) {
    const CommandResult r = m.run(QStringLiteral("journalctl"), args, {});
    if (r.started && r.exitCode == 0 && !r.output.trimmed().isEmpty() && !r.output.startsWith("-- No entries --"))
      return r.output;
  }
  return "not available (no messages of Tessaron in the journal)\n";
}

QByteArray versions(const Machine& m) {
  QByteArray text = "Tessaron " TESSARON_VERSION "\nQt " + QByteArray(qVersion()) + '\n';
  utsname u{};
  // The kernel line is added only when uname succeeds.
  if (::uname(&u) == 0) text += "Kernel " + QByteArray(u.release) + ' ' + QByteArray(u.version) + '\n';
  (void)m;
  return text;
}

QByteArray screens(const Machine& m, const BundleSources& sources) {
  // Runs every check but keeps only the session and screens details, then adds the window's text,
  // or a note when no source is set or it returns nothing.
  const Doctor doctor(m);
  QByteArray text;
  for (const Check& c : doctor.run())
    if (c.id == QLatin1String("session") || c.id == QLatin1String("screens")) text += c.detail.toUtf8() + '\n';
  const std::string window = sources.screensText ? sources.screensText() : std::string();
  text += window.empty() ? QByteArray("Scale factors: not available (no Tessaron window runs)\n")
                         : "As the Tessaron window sees them:\n" + QByteArray::fromStdString(window);
  return text;
}

}  // namespace

std::vector<std::string> bundleMembers() {
  std::vector<std::string> names;
  for (const Member& member : kMembers) names.emplace_back(member.name);
  return names;
}

int bundleCommandOn(const Machine& machine, const std::vector<std::string>& args, const BundleSources& sources,
                    const QDateTime& now, std::ostream& out, std::ostream& err) {
  // At most one argument, which may be neither empty nor start with '-', so an option is refused
  // rather than taken as a file name.
  if (args.size() > 1 || (args.size() == 1 && (args[0].empty() || args[0][0] == '-'))) {
    err << "Usage: tessaron bundle [FILE]\n";
    return kExitUsage;
  }
  // Without an argument the archive is named by the UTC time in yyyyMMdd-HHmmss form in the
  // current folder; either name is made absolute.
  const QString file = QFileInfo(args.empty() ? QStringLiteral("tessaron-bundle-%1.tar.gz")
                                                    .arg(now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                              : QString::fromStdString(args[0]))
                           .absoluteFilePath();
  // An existing file is never overwritten; the command fails instead.
  if (QFileInfo::exists(file)) {
    err << "tessaron bundle: " << file.toStdString() << " already exists\n";
    return kExitFailed;
  }
  const Doctor doctor(machine);
  // The list of members is printed before anything is gathered.
  out << "The bundle " << QFileInfo(file).fileName().toStdString() << " holds only:\n";
  for (const Member& member : kMembers)
    out << "  " << QStringLiteral("%1").arg(QLatin1String(member.name), -18).toStdString() << member.what << '\n';

  // The members are written in a folder only this user can read, then packed.
  QTemporaryDir dir;
  // The folder and its members go away with dir when the function returns, on every path.
  if (!dir.isValid()) {
    err << "tessaron bundle: no temporary folder\n";
    return kExitFailed;
  }
  const QString home = machine.home;
  // The raw file goes in when it reads as a regular file within the size limit, otherwise "not
  // present"; it is not scrubbed.
  QByteArray settings = "not present\n";
  const tessaron::config::FileRead read =
      tessaron::config::readRegularFile(machine.settingsFile, tessaron::config::kMaxSettingsFileSize);
  if (read.outcome == tessaron::config::FileRead::Read) settings = read.bytes;
  // A doctorText source replaces running the checks here.
  const QByteArray doctorText = sources.doctorText ? fromSource(sources.doctorText)
                                                   : QByteArray::fromStdString(checksText(doctor.run()));
  // lights.csv, settings.xml and versions.txt go in as they are; the other texts are scrubbed of
  // the home directory.
  const QByteArray texts[] = {scrub(doctorText, home),
                              scrub(fromSource(sources.infoText), home),
                              fromSource(sources.lightsCsv),
                              settings,
                              scrub(diagnostics(machine), home),
                              versions(machine),
                              scrub(screens(machine, sources), home)};
  QStringList names;
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    QFile member(dir.filePath(QString::fromLatin1(kMembers[i].name)));
    // A short write counts as a failure, and the command stops at the first member that fails.
    if (!member.open(QIODevice::WriteOnly) || member.write(texts[i]) != texts[i].size()) {
      err << "tessaron bundle: cannot write " << kMembers[i].name << '\n';
      return kExitFailed;
    }
    names << QString::fromLatin1(kMembers[i].name);
  }
  // Owner and group as numbers 0: the archive names no account.
  const QStringList tarArgs = QStringList{QStringLiteral("--create"),      QStringLiteral("--gzip"),
                                          QStringLiteral("--file=") + file, QStringLiteral("--owner=0"),
                                          QStringLiteral("--group=0"),     QStringLiteral("--numeric-owner"),
                                          QStringLiteral("--directory=") + dir.path(), QStringLiteral("--")} +
                              names;
  // The member names follow "--", so none of them can be read as an option.
  const CommandResult r = machine.run(QStringLiteral("tar"), tarArgs, {});
  // A failed or unstarted tar has its partial archive removed.
  if (!r.started || r.exitCode != 0) {
    QFile::remove(file);
    err << "tessaron bundle: tar could not write " << file.toStdString() << '\n';
    return kExitFailed;
  }
  out << "Wrote " << file.toStdString() << '\n';
  return kExitOk;
}

int bundleCommand(const std::vector<std::string>& args, const BundleSources& sources, std::ostream& out,
                  std::ostream& err) {
  // The current UTC time names the default archive.
  return bundleCommandOn(Machine::system(), args, sources, QDateTime::currentDateTimeUtc(), out, err);
}

}  // namespace tessaron::doctor
