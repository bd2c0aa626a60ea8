// `tessaron bundle`: the archive holds exactly the listed members, and
// neither the home directory nor the environment leaks into it.
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>

#include <cstdlib>
#include <sstream>

#include "doctor.h"
#include "exit_codes.h"
#include "fake_machine.h"
#include "support_commands.h"

namespace tessaron::doctor::test {
namespace {

// Lists the archive's member names with the system tar in archive order, dropping the empty piece
// after the last newline, so comparing against it checks order too.
QStringList tarList(const QString& archive) {
  QProcess tar;
  tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), archive});
  EXPECT_TRUE(tar.waitForFinished(-1));
  EXPECT_EQ(tar.exitCode(), 0);
  return QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class BundleTest : public ::testing::Test {
 protected:
  // Builds a seat where every check passes: a frame open to all users, the package's own rule, one
  // screen and a settings file in the fake home. The working directory moves to the fake "work"
  // folder because an archive written without a name lands there.
  void SetUp() override {
    f_.plugFrame(true);
    f_.installRule(Doctor::ruleText().toUtf8());
    f_.screen("HDMI-A-1", "1920x1080");
    writeFile(f_.path("home/.config/ForTessaron"), "<?xml version=\"1.0\"?>\n<data><rotation>90</rotation></data>\n");
    QDir().mkpath(f_.path("work"));
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(f_.path("work"));
    // A variable whose value must not reach the archive.
    qputenv("TESSARON_BUNDLE_SECRET", "envleak-4711");
  }
  // Restores the directory and drops the variable so later tests in the same process are not
  // affected.
  void TearDown() override {
    QDir::setCurrent(oldCwd_);
    qunsetenv("TESSARON_BUNDLE_SECRET");
  }
  // Runs the command with fixed sources and a fixed UTC time. The fixed time is what makes the
  // default archive name in the first test predictable.
  int bundle(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    BundleSources sources;
    const std::string home = f_.path("home").toStdString();
    sources.doctorText = [] { return std::string("OK   frame    Touch frame hiddev0.\n"); };
    // The info text spells out the home path so the test can see it replaced by "~" in info.txt.
    sources.infoText = [home] { return "settings file: " + home + "/.config/ForTessaron\n"; };
    sources.lightsCsv = [] { return std::string("axis,light,level\nX,0,200\n"); };
    // When withWindow_ is false the screens source stays unset, and screens.txt then says "Scale
    // factors: not available".
    if (withWindow_) sources.screensText = [] { return std::string("HDMI-A-1 (primary): 1920x1080+0+0, scale 1.5\n"); };
    std::ostringstream o, e;
    const int code = bundleCommandOn(f_.machine(), args, sources,
                                     QDateTime(QDate(2026, 12, 16), QTime(4, 30, 5), Qt::UTC), o, e);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return code;
  }

  FakeMachine f_;
  QString oldCwd_;
  bool withWindow_ = true;
};

TEST_F(BundleTest, HoldsExactlyTheListedMembersAndNoHomeOrEnvironment) {
  std::string out;
  ASSERT_EQ(bundle({}, &out), kExitOk) << out;
  // The default name is built from the fixed time that bundle() passes in, down to the second.
  const QString archive = f_.path("work/tessaron-bundle-20261216-043005.tar.gz");
  ASSERT_TRUE(QFile::exists(archive)) << out;

  QStringList expected;
  for (const std::string& m : bundleMembers()) expected << QString::fromStdString(m);
  EXPECT_EQ(tarList(archive), expected);
  EXPECT_EQ(expected, QStringList({"doctor.txt", "info.txt", "lights.csv", "settings.xml", "diagnostics.txt",
                                   "versions.txt", "screens.txt"}));
  // The list is said before the archive is written, every member in it.
  const std::size_t wrote = out.find("Wrote ");
  ASSERT_NE(wrote, std::string::npos);
  // Each member must be named, with two spaces on each side, somewhere before "Wrote ", so the
  // list is shown before the archive exists.
  for (const QString& m : expected) EXPECT_LT(out.find("  " + m.toStdString() + "  "), wrote) << m.toStdString();

  QDir().mkpath(f_.path("unpacked"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xzf"), archive, QStringLiteral("-C"),
                                                        f_.path("unpacked")}),
            0);
  const QByteArray home = f_.path("home").toUtf8();
  QByteArray all;
  // Every member is checked for the home path, the secret variable's value and any "PATH=" text,
  // which would point to a dump of the environment.
  for (const QString& m : expected) {
    const QByteArray text = readFile(f_.path("unpacked/") + m);
    EXPECT_FALSE(text.isEmpty()) << m.toStdString();
    EXPECT_FALSE(text.contains(home)) << m.toStdString() << ": " << text.toStdString();
    EXPECT_FALSE(text.contains("envleak-4711")) << m.toStdString();
    EXPECT_FALSE(text.contains("PATH=")) << m.toStdString();
    all += text;
  }
  // settings.xml is the settings file byte for byte.
  EXPECT_EQ(readFile(f_.path("unpacked/settings.xml")), readFile(f_.path("home/.config/ForTessaron")));
  EXPECT_EQ(readFile(f_.path("unpacked/lights.csv")), "axis,light,level\nX,0,200\n");
  EXPECT_EQ(readFile(f_.path("unpacked/info.txt")), "settings file: ~/.config/ForTessaron\n");
  // The journal's line came through, with the home directory as "~".
  EXPECT_TRUE(readFile(f_.path("unpacked/diagnostics.txt")).contains("settings file ~/.config/ForTessaron could not"));
  const QByteArray versions = readFile(f_.path("unpacked/versions.txt"));
  EXPECT_TRUE(versions.startsWith("Tessaron "));
  EXPECT_TRUE(versions.contains("\nQt " + QByteArray(qVersion())));
  EXPECT_TRUE(versions.contains("\nKernel "));
  const QByteArray screens = readFile(f_.path("unpacked/screens.txt"));
  EXPECT_TRUE(screens.contains("HDMI-A-1 1920x1080"));
  EXPECT_TRUE(screens.contains("As the Tessaron window sees them:\nHDMI-A-1 (primary): 1920x1080+0+0, scale 1.5\n"));

  // No account is named by the archive's owner fields either.
  QProcess tar;
  // The verbose listing shows the owner of each entry, and every entry must show 0/0 rather than
  // the user running the test.
  tar.start(QStringLiteral("tar"), {QStringLiteral("-tvzf"), archive});
  ASSERT_TRUE(tar.waitForFinished(-1));
  for (const QString& line : QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    EXPECT_TRUE(line.contains(QLatin1String(" 0/0 "))) << line.toStdString();
}

TEST_F(BundleTest, NamedFileUsageAndRefusals) {
  std::string out, err;
  EXPECT_EQ(bundle({"support.tgz"}, &out, &err), kExitOk) << err;
  EXPECT_TRUE(QFile::exists(f_.path("work/support.tgz")));
  // An existing file is never written over.
  EXPECT_EQ(bundle({"support.tgz"}, &out, &err), kExitFailed);
  EXPECT_NE(err.find("already exists"), std::string::npos);
  // Two names, or an option the command does not know, are usage errors.
  EXPECT_EQ(bundle({"a", "b"}, &out, &err), kExitUsage);
  EXPECT_EQ(bundle({"--all"}, &out, &err), kExitUsage);
  // Without the settings file, the journal or a window, the members say so.
  withWindow_ = false;
  QFile::remove(f_.path("home/.config/ForTessaron"));
  // A fake journalctl that fails stands for a journal that cannot be read.
  f_.writeScript("journalctl", "exit 1\n");
  ASSERT_EQ(bundle({"second.tar.gz"}, &out, &err), kExitOk) << err;
  QDir().mkpath(f_.path("second"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xzf"), f_.path("work/second.tar.gz"),
                                                        QStringLiteral("-C"), f_.path("second")}),
            0);
  EXPECT_EQ(readFile(f_.path("second/settings.xml")), "not present\n");
  EXPECT_TRUE(readFile(f_.path("second/diagnostics.txt")).startsWith("not available"));
  EXPECT_TRUE(readFile(f_.path("second/screens.txt")).contains("Scale factors: not available"));
}

TEST_F(BundleTest, NoTarNoArchive) {
  // The fake tar comes first on PATH and exits 2, so the command must fail and leave no partial
  // archive behind.
  f_.writeScript("tar", "exit 2\n");
  std::string out, err;
  EXPECT_EQ(bundle({"x.tar.gz"}, &out, &err), kExitFailed);
  EXPECT_FALSE(QFile::exists(f_.path("work/x.tar.gz")));
}

}  // namespace
}  // namespace tessaron::doctor::test
