// `tessaron doctor`: each situation of the machine in one table, with the
// status of every check, the exit code and what --fix did to the fake tree.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <sstream>

#include "doctor.h"
#include "exit_codes.h"
#include "fake_machine.h"
#include "support_commands.h"

namespace tessaron::doctor::test {
namespace {

// What one run of the doctor command left behind: the exit code and both captured streams. The
// code stays -1 until it is set.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the command on the given machine, writing to string streams instead of the process's own.
Outcome doctorOn(const Machine& m, std::vector<std::string> args) {
  std::ostringstream out, err;
  Outcome r;
  r.code = doctorCommandOn(m, args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The order of the check lines in the output and of the schema's checks. The table test and the
// JSON test both index by it.
const char* const kAllIds[] = {"frame", "node", "rule", "uaccess", "events", "settings", "tray", "session", "screens"};

QByteArray ruleBytes() { return Doctor::ruleText().toUtf8(); }

// A seat where everything is in place.
void allFine(FakeMachine& f) {
  // Plugging with world access also sets the fake udev's tagged flag, so node, rule and uaccess
  // all pass.
  f.plugFrame(true);
  f.installRule(ruleBytes());
  f.setFlag("tray");
  f.screen("HDMI-A-1", "1920x1080");
}

struct Case {
  const char* name;
  std::function<void(FakeMachine&)> setUp;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int code;
  std::map<std::string, std::string> status;  // checks not named here are "OK"
  std::vector<std::string> saying;            // in the output, in this order
  // Whether the rule file must exist at the install path afterwards. Cases whose rule sits in the
  // library folder keep it false, because only a trigger runs there.
  bool ruleInstalledAfter;
};

// Cases are named by their name alone in test names and failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The default session environment for the table's cases.
const std::map<std::string, std::string> kWayland = {{"XDG_SESSION_TYPE", "wayland"}};

const Case kCases[] = {
    {"all fine", allFine, {}, kWayland, kExitOk, {}, {"OK   frame", "USB 7e55:0001", "HDMI-A-1 1920x1080"}, false},
    {"no frame",
     [](FakeMachine& f) {
       // No frame is plugged, so the doctor cannot judge node and uaccess and reports them as
       // SKIP.
       f.installRule(ruleBytes());
       f.setFlag("tray");
       f.screen("eDP-1", "2560x1600");
     },
     {},
     kWayland,
     kExitFailed,
     {{"frame", "FAIL"}, {"node", "SKIP"}, {"uaccess", "SKIP"}},
     {"No touch frame of the family", "Fix: plug the frame in"},
     false},
    {"only another vendor's device",
     [](FakeMachine& f) {
       allFine(f);
       // Removing the class folder drops the frame that allFine plugged; a device with another
       // vendor id is then plugged as hiddev1.
       QDir(f.path("sys/class/usbmisc")).removeRecursively();
       f.plug(1, 0x046d, 0xc52b, true);
     },
     {},
     kWayland,
     kExitFailed,
     {{"frame", "FAIL"}, {"node", "SKIP"}, {"uaccess", "SKIP"}},
     {},
     false},
    {"node root-only, no rule",
     [](FakeMachine& f) {
       // The node is owner-only and there is no rule, so the user cannot open it and nothing would
       // give it to them.
       f.plugFrame(false);
       f.setFlag("tray");
       f.screen("HDMI-A-1", "1920x1080");
     },
     {},
     kWayland,
     kExitFailed,
     {{"node", "FAIL"}, {"rule", "FAIL"}, {"uaccess", "FAIL"}},
     {"cannot be opened for reading and writing", "Fix: run `tessaron doctor --fix`"},
     false},
    {"--fix installs the rule, triggers udev and checks again",
     [](FakeMachine& f) {
       // Here pkexec runs tee into the install path. The fake udevadm trigger then finds "uaccess"
       // in that file and opens the node, so the second list passes.
       f.plugFrame(false);
       f.setFlag("tray");
       f.screen("HDMI-A-1", "1920x1080");
     },
     {"--fix"},
     kWayland,
     kExitOk,
     {{"node", "FAIL"}, {"rule", "FAIL"}, {"uaccess", "FAIL"}},
     {"Installing the udev rule", "  done", "Letting udev apply the rule to hiddev0", "  done", "After the fix:",
      "OK   node", "OK   rule", "OK   uaccess"},
     true},
    {"--fix without pkexec says what to run",
     [](FakeMachine& f) {
       f.plugFrame(false);
       f.setFlag("tray");
       f.screen("HDMI-A-1", "1920x1080");
       // Without pkexec the doctor prints the commands to run as root, and the second list still
       // fails.
       f.removeProgram("pkexec");
     },
     {"--fix"},
     kWayland,
     kExitFailed,
     {{"node", "FAIL"}, {"rule", "FAIL"}, {"uaccess", "FAIL"}},
     {"  unavailable", "Run these as root", "tessaron doctor --rule | sudo tee ",
      "sudo udevadm trigger --action=change --settle ", "After the fix:", "FAIL node"},
     false},
    {"--fix refused at the password prompt",
     [](FakeMachine& f) {
       f.plugFrame(false);
       f.setFlag("tray");
       f.screen("HDMI-A-1", "1920x1080");
       // The refuse flag makes the fake pkexec exit 126 before running anything, so no rule is
       // written.
       f.setFlag("refuse");
     },
     {"--fix"},
     kWayland,
     kExitFailed,
     {{"node", "FAIL"}, {"rule", "FAIL"}, {"uaccess", "FAIL"}},
     {"  refused", "Run these as root", "After the fix:", "FAIL rule"},
     false},
    {"rule installed after the plug: --fix only triggers",
     [](FakeMachine& f) {
       f.plugFrame(false);
       // The rule already sits in the library folder, so only the trigger is needed and nothing is
       // written to the install path.
       f.installRule(ruleBytes());
       f.setFlag("tray");
       f.screen("HDMI-A-1", "1920x1080");
     },
     {"--fix"},
     kWayland,
     kExitOk,
     {{"node", "FAIL"}, {"uaccess", "FAIL"}},
     {"Letting udev apply the rule", "After the fix:", "OK   node"},
     false},
    {"rule and tag in place but the node not given: not the seat's session",
     [](FakeMachine& f) {
       allFine(f);
       // plugFrame(true) already set the tagged flag. Narrowing the node to owner-only keeps the
       // rule and the tag in place, which the doctor reads as the session not being the seat's.
       QFile(f.path("dev/usb/hiddev0")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
     },
     {},
     kWayland,
     kExitFailed,
     {{"node", "FAIL"}},
     {"Fix: run Tessaron in the session at the seat"},
     false},
    {"a rule of that name for another vendor",
     [](FakeMachine& f) {
       allFine(f);
       // This overwrites the library rule with one naming a different vendor id, so the doctor
       // must judge the rule by its content and not by its file name.
       f.installRule("SUBSYSTEM==\"usbmisc\", ATTRS{idVendor}==\"1234\", TAG+=\"uaccess\"\n");
     },
     {},
     kWayland,
     kExitFailed,
     {{"rule", "FAIL"}},
     {"does not give the frame's node to the user at the seat"},
     false},
    {"no tray host",
     [](FakeMachine& f) {
       allFine(f);
       // Without the tray flag the fake busctl exits 1. That is a warning, not a failure, so the
       // exit code stays OK.
       QFile::remove(f.path("state/tray"));
     },
     {},
     kWayland,
     kExitOk,
     {{"tray", "WARN"}},
     {"No tray host answered", "closing the window ends Tessaron"},
     false},
    {"busctl missing counts as no tray host",
     [](FakeMachine& f) {
       allFine(f);
       // With no busctl on PATH the program cannot run at all, and the result must be the same
       // warning.
       f.removeProgram("busctl");
     },
     {},
     kWayland,
     kExitOk,
     {{"tray", "WARN"}},
     {},
     false},
    {"X11 session", allFine, {}, {{"XDG_SESSION_TYPE", "x11"}}, kExitOk, {}, {"X11 session."}, false},
    {"Wayland told by its display only", allFine, {}, {{"WAYLAND_DISPLAY", "wayland-1"}}, kExitOk, {},
     {"Wayland session"}, false},
    {"no graphical session, no screen",
     [](FakeMachine& f) {
       allFine(f);
       // With the drm folder gone there are no connectors to read, and the tty session type adds a
       // session warning.
       QDir(f.path("sys/class/drm")).removeRecursively();
     },
     {},
     {{"XDG_SESSION_TYPE", "tty"}},
     kExitOk,
     {{"session", "WARN"}, {"screens", "WARN"}},
     {"No graphical session"},
     false},
    {"settings file is a folder",
     [](FakeMachine& f) {
       allFine(f);
       // A folder in place of the settings file. The message names its path with "~" for the home
       // directory.
       QDir().mkpath(f.path("home/.config/ForTessaron"));
     },
     {},
     kWayland,
     kExitFailed,
     {{"settings", "FAIL"}},
     {"~/.config/ForTessaron cannot be read as a settings file"},
     false},
};

class DoctorTable : public ::testing::TestWithParam<Case> {};

TEST_P(DoctorTable, ChecksExitCodeAndFix) {
  const Case& c = GetParam();
  FakeMachine f;
  // Each case builds its own temporary machine, so flags, files and PATH do not leak between
  // cases.
  c.setUp(f);
  const Outcome r = doctorOn(f.machine(c.env), c.args);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.err, "");
  // The first list: one line per check, in this order.
  const std::string first = r.out.substr(0, r.out.find("After the fix:"));
  std::istringstream lines(first);
  for (const char* id : kAllIds) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    std::string status, lineId;
    // Each line starts with the status and then the id, for example "FAIL node ...".
    words >> status >> lineId;
    EXPECT_EQ(lineId, id);
    const auto expected = c.status.find(id);
    EXPECT_EQ(status, expected == c.status.end() ? "OK" : expected->second) << id;
    // Every failing check says how to mend it.
    if (status == "FAIL" || status == "WARN") {
      EXPECT_NE(line.find(" Fix: "), std::string::npos) << line;
    }
  }
  // Each phrase is searched for from just past the previous match, so the phrases must appear in
  // the listed order. The two "  done" entries of the fix case therefore need two separate
  // matches.
  std::size_t at = 0;
  for (const std::string& s : c.saying) {
    const std::size_t found = r.out.find(s, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << s;
    at = found + s.size();
  }
  // The rule that --fix installs is the package's own, word for word.
  if (c.ruleInstalledAfter) {
    EXPECT_EQ(readFile(f.path("etc-rules/60-tessaron.rules")), ruleBytes());
  } else {
    EXPECT_FALSE(QFile::exists(f.path("etc-rules/60-tessaron.rules")));
  }
  // The home directory is never spelt out.
  EXPECT_EQ(r.out.find(f.path("home").toStdString()), std::string::npos);
}

// Test names may hold only letters, digits and underscores, so any other character becomes '_'.
// "no frame" becomes "no_frame", and "--fix refused..." starts with "__fix_refused".
INSTANTIATE_TEST_SUITE_P(Situations, DoctorTable, ::testing::ValuesIn(kCases), [](const auto& param) {
  std::string name;
  for (const char ch : std::string(param.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(DoctorFix, RunsFixedProgramsByArgvWithTheNodesSyspath) {
  FakeMachine f;
  // A root-only node with no rule, so --fix has both the install and the trigger to run.
  f.plugFrame(false);
  const Outcome r = doctorOn(f.machine(), {"--fix"});
  // pkexec ran tee (absolute) on the install path, then udevadm trigger on
  // the frame's own class device: nothing else was run as root.
  const QList<QByteArray> asRoot = f.log("pkexec.log").trimmed().split('\n');
  ASSERT_EQ(asRoot.size(), 2) << r.out;
  EXPECT_EQ(asRoot[0], "/usr/bin/tee " + f.path("etc-rules/60-tessaron.rules").toUtf8());
  EXPECT_EQ(asRoot[1], f.path("bin/udevadm").toUtf8() + " trigger --action=change --settle " +
                           f.path("sys/class/usbmisc/hiddev0").toUtf8());
}

// When every check passes, --fix must not call pkexec. No log file is then written, and readFile
// of a missing file gives an empty array.
TEST(DoctorFix, NothingToMendRunsNothingAsRoot) {
  FakeMachine f;
  allFine(f);
  const Outcome r = doctorOn(f.machine(), {"--fix"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("Nothing here that --fix can mend."), std::string::npos);
  EXPECT_EQ(r.out.find("After the fix:"), std::string::npos);
  EXPECT_TRUE(f.log("pkexec.log").isEmpty());
}

TEST(DoctorCommand, UsageAndRule) {
  FakeMachine f;
  // An unknown option writes usage to the error stream and nothing to the output.
  const Outcome bad = doctorOn(f.machine(), {"--frobnicate"});
  EXPECT_EQ(bad.code, kExitUsage);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("Usage: tessaron doctor"), std::string::npos);
  // --rule prints exactly the bytes that --fix installs.
  const Outcome rule = doctorOn(f.machine(), {"--rule"});
  EXPECT_EQ(rule.code, kExitOk);
  EXPECT_EQ(QByteArray::fromStdString(rule.out), ruleBytes());
  EXPECT_NE(rule.out.find("ATTRS{idVendor}==\"7e55\""), std::string::npos);
  EXPECT_NE(rule.out.find("TAG+=\"uaccess\""), std::string::npos);
}

// The schema file the manual points scripts to.
QJsonObject schemaFile() {
  // The path comes from the TESSARON_DOCTOR_SCHEMA macro. If it cannot be opened, the expectation
  // fails and an empty object is returned, so later lookups find nothing.
  QFile f(QStringLiteral(TESSARON_DOCTOR_SCHEMA));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Collects a JSON enum array as strings; a value that is not an array gives an empty list.
QStringList words(const QJsonValue& enumeration) {
  QStringList out;
  for (const QJsonValue& v : enumeration.toArray()) out << v.toString();
  return out;
}

// The JSON answer against its schema file: schema name and version, every
// check in the schema's order with a status it names (and a fix where one
// is due), and with --fix the actions and the second list.
TEST(DoctorJson, FollowsItsSchema) {
  const QJsonObject schema = schemaFile();
  const QJsonObject defs = schema.value("$defs").toObject();
  // The properties allowed on one check. Their names bound the keys a check may have, and their
  // status enum bounds its status.
  const QJsonObject checkProps = defs.value("check").toObject().value("properties").toObject();
  const QStringList statusWords = words(checkProps.value("status").toObject().value("enum"));
  const QStringList checkKeys = checkProps.keys();
  QStringList ids;
  // Each item of the schema's checks list fixes its id with "const". The ids must match kAllIds in
  // order.
  for (const QJsonValue& item : defs.value("checks").toObject().value("prefixItems").toArray())
    ids << item.toObject().value("properties").toObject().value("id").toObject().value("const").toString();
  QStringList expectedIds;
  for (const char* id : kAllIds) expectedIds << QString::fromLatin1(id);
  ASSERT_EQ(ids, expectedIds);
  const QJsonObject actionProps =
      schema.value("properties").toObject().value("actions").toObject().value("items").toObject().value("properties").toObject();

  FakeMachine f;
  f.plugFrame(false);
  // The node is root-only and there is no rule, so the fix has two actions and both succeed, which
  // leaves the overall result OK.
  const Outcome r = doctorOn(f.machine(), {"--json", "--fix"});
  EXPECT_EQ(r.code, kExitOk);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
  const QJsonObject o = doc.object();
  EXPECT_EQ(o.value("schema").toString(), schema.value("properties").toObject().value("schema").toObject().value("const").toString());
  EXPECT_EQ(o.value("version").toInt(), kDoctorJsonVersion);
  EXPECT_EQ(schema.value("properties").toObject().value("version").toObject().value("const").toInt(), kDoctorJsonVersion);
  // The answer may hold no top-level key that the schema does not define.
  for (const QString& key : o.keys()) EXPECT_TRUE(schema.value("properties").toObject().contains(key)) << key.toStdString();
  EXPECT_TRUE(o.value("ok").isBool());
  EXPECT_TRUE(o.value("ok").toBool());
  // The first and second lists get the same checks: size, id order, a known status, a detail, a
  // fix on "fail", and no undefined keys.
  for (const char* list : {"checks", "after"}) {
    const QJsonArray checks = o.value(list).toArray();
    ASSERT_EQ(checks.size(), int(std::size(kAllIds))) << list;
    for (int i = 0; i < checks.size(); ++i) {
      const QJsonObject c = checks[i].toObject();
      EXPECT_EQ(c.value("id").toString(), ids[i]);
      EXPECT_TRUE(statusWords.contains(c.value("status").toString()));
      EXPECT_FALSE(c.value("detail").toString().isEmpty());
      if (c.value("status").toString() == "fail") {
        EXPECT_FALSE(c.value("fix").toString().isEmpty());
      }
      for (const QString& key : c.keys()) EXPECT_TRUE(checkKeys.contains(key)) << key.toStdString();
    }
  }
  // Index 1 is "node" in kAllIds. It fails before the fix and is ok after it.
  EXPECT_EQ(o.value("checks").toArray()[1].toObject().value("status").toString(), "fail");
  EXPECT_EQ(o.value("after").toArray()[1].toObject().value("status").toString(), "ok");
  const QJsonArray actions = o.value("actions").toArray();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0].toObject().value("action").toString(), "install-rule");
  EXPECT_EQ(actions[1].toObject().value("action").toString(), "trigger");
  for (const auto& a : actions) {
    EXPECT_EQ(a.toObject().value("outcome").toString(), "done");
    EXPECT_TRUE(words(actionProps.value("action").toObject().value("enum")).contains(a.toObject().value("action").toString()));
    EXPECT_TRUE(words(actionProps.value("outcome").toObject().value("enum")).contains(a.toObject().value("outcome").toString()));
  }
  EXPECT_EQ(actions[0].toObject().value("command").toArray()[0].toString(), "pkexec");

  // Without --fix there is neither "actions" nor "after".
  const QJsonObject plain =
      QJsonDocument::fromJson(QByteArray::fromStdString(doctorOn(f.machine(), {"--json"}).out)).object();
  EXPECT_FALSE(plain.contains("actions"));
  EXPECT_FALSE(plain.contains("after"));
  EXPECT_EQ(plain.value("checks").toArray().size(), int(std::size(kAllIds)));
}

}  // namespace
}  // namespace tessaron::doctor::test
