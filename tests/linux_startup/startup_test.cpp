// The command line, the single-instance lock and socket, and whole
// `tessaron` processes: "-close" with nothing running, later starts handing
// "-W"/"-C" to the running instance, "-s" then "-close", a lock left by
// kill -9, and the socket's permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <memory>

#include "qt_test_support.h"
#include "mainwindow.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "single_instance.h"
#include "startup.h"
#include "tessaron/protocol/vendor.h"
#include "xml_class.h"

namespace {

using tessaron::app::scanArguments;
using tessaron::app::StartOptions;

constexpr int kGuardMs = 10000;  // failure guard for what takes well under a second
const QString kProgramId = QFileInfo(QStringLiteral(TESSARON_EXE)).fileName();

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kGuardMs); }

// ---- the command line -------------------------------------------------------------

// Plug-ins are looked for beside the executable, wherever the program is
// started from: a "plugins" folder in the working directory is never used.
TEST(BundledPlugins, BesideTheExecutableWhateverTheWorkingDirectory) {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
  const QString before = QDir::currentPath();
  for (const QString& cwd : {QDir::rootPath(), QDir::tempPath(), before}) {
    ASSERT_TRUE(QDir::setCurrent(cwd));
    EXPECT_EQ(tessaron::app::bundledPluginPath(), beside) << cwd.toStdString();
  }
  QDir::setCurrent(before);
}


TEST(InfoRequest, WholeWordsOnlyAndTheFirstDecides) {
  using tessaron::app::InfoRequest;
  const struct {
    QStringList args;  // after the program name
    InfoRequest request;
  } cases[] = {
      {{}, InfoRequest::None},
      {{"--help"}, InfoRequest::Help},
      {{"--version"}, InfoRequest::Version},
      {{"-close", "--help"}, InfoRequest::Help},  // looked for before the scan
      {{"--help", "--version"}, InfoRequest::Help},
      {{"--version", "--help"}, InfoRequest::Version},
      {{"--Help"}, InfoRequest::None},
      {{"--help=x"}, InfoRequest::None},
      {{"x--version"}, InfoRequest::None},
      {{"-h"}, InfoRequest::Help},
      {{"-s", "-h"}, InfoRequest::Help},
      {{"-hs"}, InfoRequest::None},  // starts hidden, as any argument containing "-s"
      {{"-H"}, InfoRequest::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(tessaron::app::infoRequest(QStringList{"tessaron"} + c.args), c.request);
  }
}

TEST(ScanArguments, ContainsTestsInOrderUntilClose) {
  const struct {
    QStringList args;  // after the program name
    bool close;
    bool show;
  } cases[] = {
      {{}, false, true},
      {{"-s"}, false, false},
      {{"-silent"}, false, false},  // any argument containing "-s"
      {{"x-sy"}, false, false},
      {{"-S"}, false, true},  // case-sensitive
      {{"s"}, false, true},
      {{"-close"}, true, true},
      {{"--close-now"}, true, true},
      {{"-s", "-close"}, true, false},
      {{"-close", "-s"}, true, true},  // the scan ends at "-close"
      {{"-CLOSE"}, false, true},
      {{"-x", "-n"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const StartOptions o = scanArguments(QStringList{"tessaron"} + c.args);
    EXPECT_EQ(o.close, c.close);
    EXPECT_EQ(o.show, c.show);
  }
  // The program name itself is never examined.
  EXPECT_TRUE(scanArguments({"/opt/my-s-close/tessaron"}).show);
  EXPECT_FALSE(scanArguments({"/opt/my-s-close/tessaron"}).close);
}

// ---- the start-up sequence in this process ------------------------------------------------

class StartupRun : public ::testing::Test {
 protected:
  // A main window over a simulated kernel with no frame.
  tessaron::app::WindowFactory factory() {
    return [this] {
      ++windowsMade;
      auto w = std::make_unique<MainWindow>(kernel, std::make_unique<tessaron::link::SimUeventSource>());
      if (trayProbe) w->setTrayProbe(trayProbe);
      window = w.get();
      return w;
    };
  }

  // Runs the program; once its loop runs, `look` sees what is up, then the
  // program is ended the way "-C" does (a guard ends the loop with 42
  // should the "-C" never get through).
  int runThenClose(const QStringList& args, SingleInstance& instance, const std::function<void()>& look = {}) {
    QTimer::singleShot(0, &instance, [&] {
      if (look) look();
      emit instance.messageReceived("-C");
    });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    guard.start(kGuardMs);
    return tessaron::app::run(args, instance, factory());
  }

  tessaron::link::SimHiddevKernel kernel;
  MainWindow* window = nullptr;
  int windowsMade = 0;
  // Unset: the platform's own answer (offscreen: no tray host).
  std::function<bool()> trayProbe;
};

TEST_F(StartupRun, FirstInstanceShowsTheWindowUnlessAskedToStartHidden) {
  trayProbe = [] { return true; };  // hiding needs a tray to come back from
  const struct {
    QStringList args;
    bool shown;
  } cases[] = {{{}, true}, {{"-s"}, false}, {{"-silent"}, false}, {{"-S"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    SingleInstance instance("startup-run-test");
    bool shownInLoop = !c.shown;
    EXPECT_EQ(runThenClose(QStringList{"tessaron"} + c.args, instance, [&] { shownInLoop = window->isVisible(); }), 0);
    EXPECT_EQ(shownInLoop, c.shown);
  }
  EXPECT_EQ(windowsMade, 4);
}

// The log-in start ("-s") on a desktop without a tray host: hidden, the
// window could never be reached, so it is shown.
TEST_F(StartupRun, HiddenStartWithoutATrayHostShowsTheWindow) {
  SingleInstance instance("startup-run-test");
  bool shownInLoop = false;
  EXPECT_EQ(runThenClose({"tessaron", "-s"}, instance, [&] { shownInLoop = window->isVisible(); }), 0);
  EXPECT_TRUE(shownInLoop);
}

TEST_F(StartupRun, CloseWithNothingRunningEndsAtOnceWithoutAWindowOrALock) {
  SingleInstance instance("startup-run-test");
  EXPECT_EQ(tessaron::app::run({"tessaron", "-close"}, instance, factory()), 0);
  EXPECT_EQ(windowsMade, 0);
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::lockPath("startup-run-test")));
}

// A settings file that cannot be read whole is named to the user once, in a
// box beside the window, together with the copy that keeps it.
TEST_F(StartupRun, UnreadableSettingsFileIsNamedOnceInAMessageBox) {
  const QString settings = XML_CLASS::fileName();
  {
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<data><setting><ALL_EN>0</ALL_EN>\xff</setting></data>");
  }
  trayProbe = [] { return true; };  // no word about a missing tray among the boxes
  SingleInstance instance("startup-run-test");
  QStringList boxes;
  const auto closeBoxes = [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible()) {
        boxes << box->text();
        box->close();
      }
    }
  };
  EXPECT_EQ(runThenClose({"tessaron", "-s"}, instance, closeBoxes), 0);
  XML_CLASS::setNoticeHandler(nullptr);
  QFile::remove(settings);
  QFile::remove(XML_CLASS::keptCopyName());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains(settings));
  EXPECT_TRUE(boxes[0].contains(XML_CLASS::keptCopyName()));
}

// What a save killed part-way left is cleared away when the running instance starts.
TEST_F(StartupRun, StaleSaveLeftoverIsRemovedAtStart) {
  const QString leftover = XML_CLASS::fileName() + ".xY12ab";
  {
    QFile f(leftover);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n    <easy");
    f.flush();  // the time is set after the last write
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  SingleInstance instance("startup-run-test");
  EXPECT_EQ(runThenClose({"tessaron", "-s"}, instance), 0);
  EXPECT_FALSE(QFileInfo::exists(leftover));
}

// ---- the lock and the socket in this process --------------------------------------------------

TEST(SingleInstanceLocal, OneOwnerAtATimeAndTheNextTakesOverWhenItGoes) {
  auto first = std::make_unique<SingleInstance>("local-test");
  EXPECT_FALSE(first->isRunning());
  EXPECT_FALSE(first->isRunning());  // asking again changes nothing
  EXPECT_FALSE(first->sendMessage("-W")) << "the running instance has nobody to tell";
  EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockPath("local-test")));
  EXPECT_TRUE(QFileInfo::exists(SingleInstance::serverPath("local-test")));

  SingleInstance second("local-test");
  EXPECT_TRUE(second.isRunning());
  SingleInstance other("another-program");
  EXPECT_FALSE(other.isRunning());

  first.reset();
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::serverPath("local-test")));
  EXPECT_FALSE(second.isRunning());
  EXPECT_TRUE(QFileInfo::exists(SingleInstance::serverPath("local-test")));
}

TEST(SingleInstanceLocal, SocketAndRuntimeDirectoryAreOwnerOnly) {
  SingleInstance instance("perm-test");
  ASSERT_FALSE(instance.isRunning());
  const QFileInfo socket(SingleInstance::serverPath("perm-test"));
  ASSERT_TRUE(socket.exists());
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(socket.permissions() & others, QFile::Permissions{});
  EXPECT_EQ(QFileInfo(socket.absolutePath()).permissions() & others, QFile::Permissions{});
}

// Speaks the channel's wire format by hand: 4-byte big-endian length, UTF-8.
QByteArray frameOf(const QByteArray& payload, quint32 claimedSize) {
  QByteArray frame(4, '\0');
  qToBigEndian(claimedSize, frame.data());
  return frame + payload;
}

TEST(SingleInstanceLocal, MalformedPeersAreDroppedAndTheNextMessageStillArrives) {
  SingleInstance instance("wire-test");
  ASSERT_FALSE(instance.isRunning());
  QSignalSpy received(&instance, &SingleInstance::messageReceived);

  QLocalSocket huge;
  huge.connectToServer(SingleInstance::serverPath("wire-test"));
  ASSERT_TRUE(huge.waitForConnected(kGuardMs));
  huge.write(frameOf("x", 1u << 30));  // claims a gigabyte
  EXPECT_TRUE(waitFor([&] { return huge.state() == QLocalSocket::UnconnectedState; }));

  QLocalSocket partial;  // says 10 bytes, sends 2, then stays
  partial.connectToServer(SingleInstance::serverPath("wire-test"));
  ASSERT_TRUE(partial.waitForConnected(kGuardMs));
  partial.write(frameOf("-C", 10));

  QLocalSocket good;
  good.connectToServer(SingleInstance::serverPath("wire-test"));
  ASSERT_TRUE(good.waitForConnected(kGuardMs));
  good.write(frameOf("-W", 2));
  ASSERT_TRUE(waitFor([&] { return good.bytesAvailable() >= 1; }));
  EXPECT_EQ(good.read(1), QByteArray(1, '\x06'));
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0][0].toString(), "-W");
}

// ---- whole processes ----------------------------------------------------------------------

// Each test its own home and runtime directory: a settings file, lock or
// socket an earlier test left must not decide this one.
class Processes : public ::testing::Test {
 protected:
  tessaron::test::TempHome home;

  void TearDown() override {
    for (auto& p : started) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(kGuardMs);
      }
    }
  }

  // errors: keep the process's standard error for the test instead of passing it on.
  QProcess* start(const QStringList& args, bool errors = false) {
    started.push_back(std::make_unique<QProcess>());
    QProcess* p = started.back().get();
    if (!errors) p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(TESSARON_EXE), args);
    EXPECT_TRUE(p->waitForStarted(kGuardMs));
    return p;
  }

  // Waits, with this process's events running, for `p` to end; its exit code, or -1.
  static int exitCodeOf(QProcess* p) {
    if (!waitFor([p] { return p->state() == QProcess::NotRunning; })) return -1;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
  }

  // True once a running instance of the program answers on its socket.
  static bool listening() {
    return waitFor([] {
      QLocalSocket probe;
      probe.connectToServer(SingleInstance::serverPath(kProgramId));
      return probe.waitForConnected(100);
    });
  }

  std::vector<std::unique_ptr<QProcess>> started;
};

// --help and --version print, end with 0 and reach no running instance;
// they need no display (the platform named here does not exist).
TEST_F(Processes, HelpAndVersionPrintAndEndWithoutAGuiOrAWordToTheRunningInstance) {
  QProcess* first = start({"-s"});
  ASSERT_TRUE(listening());
  const QString program = QFileInfo(QStringLiteral(TESSARON_EXE)).fileName();
  const struct {
    QStringList args;
    QString out;
  } cases[] = {
      {{"--version"}, program + " " TESSARON_VERSION "\n"},
      {{"-s", "--version"}, program + " " TESSARON_VERSION "\n"},
      {{"--help"}, "Usage: " + program + " [-s]\n"},
      {{"-h"}, "Usage: " + program + " [-s]\n"},
      {{"--help", "-close"}, "Usage: " + program + " [-s]\n"},  // the running one is not closed
      {{"--version", "--help"}, program + " " TESSARON_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TESSARON_EXE), c.args);
    ASSERT_TRUE(p.waitForStarted(kGuardMs));
    ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
  }
  EXPECT_EQ(first->state(), QProcess::Running);
  QProcess* closer = start({"-close"});
  EXPECT_EQ(exitCodeOf(closer), 0);
  EXPECT_EQ(exitCodeOf(first), 0);
}

// The message channel needs no display: "-close" reaches the running
// instance from a start that cannot open any (a console, ssh, a script).
TEST_F(Processes, CloseWithoutADisplayStillReachesTheRunningInstance) {
  for (const QStringList& args : {QStringList{"-close"}, QStringList{"-s", "-close"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess* first = start({"-s"});
    ASSERT_TRUE(listening());
    QProcess closer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    closer.setProcessEnvironment(env);
    closer.start(QStringLiteral(TESSARON_EXE), args);
    ASSERT_TRUE(closer.waitForStarted(kGuardMs));
    EXPECT_EQ(exitCodeOf(&closer), 0);
    EXPECT_EQ(closer.readAllStandardError(), QByteArray());
    EXPECT_EQ(exitCodeOf(first), 0) << "the running instance was not reached";
  }
}

// A build for another vendor's frames is chosen at configure time: the
// program's log says which vendor this one looks for.
TEST_F(Processes, SaysAtStartWhichVendorItLooksFor) {
  QProcess* first = start({"-s"}, true);
  ASSERT_TRUE(listening());
  EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
  EXPECT_EQ(exitCodeOf(first), 0);
  const QString said = QString::fromLocal8Bit(first->readAllStandardError());
  const QString vendor = QStringLiteral("%1").arg(tessaron::proto::kFamilyVendorId, 4, 16, QLatin1Char('0'));
  EXPECT_TRUE(said.contains("Looking for touch frames of USB vendor " + vendor + " on hiddev0..hiddev15"))
      << said.toStdString();
}

TEST_F(Processes, CloseWithNothingRunningEndsWithZeroAndLeavesNothing) {
  QProcess* p = start({"-close"});
  EXPECT_EQ(exitCodeOf(p), 0);
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::lockPath(kProgramId)));
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::serverPath(kProgramId)));
}

TEST_F(Processes, LaterStartsHandTheirWishToTheRunningInstanceAndEndWithZero) {
  // This test process is the running instance of the program.
  SingleInstance running(kProgramId);
  ASSERT_FALSE(running.isRunning());
  QSignalSpy received(&running, &SingleInstance::messageReceived);
  const struct {
    QStringList args;
    QString message;
  } cases[] = {{{}, "-W"},         {{"-s"}, "-W"},          {{"-silent"}, "-W"},
               {{"-close"}, "-C"}, {{"-s", "-close"}, "-C"}, {{"-close", "-W"}, "-C"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    received.clear();
    EXPECT_EQ(exitCodeOf(start(c.args)), 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toString(), c.message);
  }
}

// A command line is the running instance only while its command runs: a
// start in that time is told "busy", waits, and starts once the command line
// has gone, instead of ending with nothing shown.
TEST_F(Processes, AStartWhileACommandLineHoldsTheInstanceWaitsAndThenStarts) {
  auto commandLine = std::make_unique<SingleInstance>(kProgramId);
  ASSERT_FALSE(commandLine->isRunning());
  commandLine->refusePlainMessages(true);
  QSignalSpy refused(commandLine.get(), &SingleInstance::plainMessageRefused);
  QSignalSpy received(commandLine.get(), &SingleInstance::messageReceived);
  QProcess* start_ = start({"-s"});
  ASSERT_TRUE(waitFor([&] { return refused.size() >= 2; })) << "the start asks again while it is told busy";
  EXPECT_EQ(refused[0][0].toString(), "-W");
  EXPECT_EQ(received.size(), 0);
  EXPECT_EQ(start_->state(), QProcess::Running);
  // The command ends: the waiting start becomes the running instance.
  commandLine.reset();
  ASSERT_TRUE(listening());
  EXPECT_EQ(start_->state(), QProcess::Running);
  EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
  EXPECT_EQ(exitCodeOf(start_), 0);
}

TEST_F(Processes, HiddenStartIsClosedByALaterStartWithSThenClose) {
  QProcess* first = start({"-s"});
  ASSERT_TRUE(listening());
  EXPECT_EQ(first->state(), QProcess::Running);
  QProcess* second = start({"-s"});  // shows the first one's window and ends
  EXPECT_EQ(exitCodeOf(second), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(exitCodeOf(start({"-s", "-close"})), 0);
  EXPECT_EQ(exitCodeOf(first), 0);
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::lockPath(kProgramId)));
}

TEST_F(Processes, LockLeftByAKilledInstanceIsTakenOver) {
  QProcess* first = start({"-s"});
  ASSERT_TRUE(listening());
  first->kill();  // SIGKILL: no chance to clean up
  first->waitForFinished(kGuardMs);
  ASSERT_TRUE(QFileInfo::exists(SingleInstance::lockPath(kProgramId)));

  QProcess* second = start({"-s"});
  ASSERT_TRUE(listening()) << "the new start must become the running instance";
  EXPECT_EQ(second->state(), QProcess::Running);
  EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
  EXPECT_EQ(exitCodeOf(second), 0);
}

// What a crash or a full disk leaves as the lock file names no process: the
// next start takes it over and says what it found, instead of ending quietly
// as if another instance ran.
TEST_F(Processes, LockFileThatNamesNoProcessIsTakenOverAndNamed) {
  const QString lock = SingleInstance::lockPath(kProgramId);
  for (const QByteArray& content : {QByteArray(), QByteArray("\x01junk\n")}) {
    SCOPED_TRACE(content.isEmpty() ? "empty" : "junk");
    {
      QFile f(lock);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(content);
    }
    QProcess* first = start({"-s"}, true);
    ASSERT_TRUE(listening()) << "the start did not take the lock over";
    EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
    EXPECT_EQ(exitCodeOf(first), 0);
    const QString said = QString::fromLocal8Bit(first->readAllStandardError());
    EXPECT_TRUE(said.contains(lock)) << said.toStdString();
    EXPECT_TRUE(said.contains(content.isEmpty() ? "is empty" : "holds no process ID")) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock));
  }
}

// A directory where the socket belongs: the running instance moves it aside
// and listens, so later starts reach it at once and "-close" ends it.
TEST_F(Processes, DirectoryAtTheSocketPathIsMovedAsideAndTheInstanceReached) {
  const QString socket = SingleInstance::serverPath(kProgramId);
  ASSERT_TRUE(QDir().mkpath(socket + "/inside"));
  QProcess* first = start({"-s"}, true);
  ASSERT_TRUE(listening()) << "the running instance cannot be reached";
  QProcess* later = start({});  // shows the window and ends
  EXPECT_EQ(exitCodeOf(later), 0);
  EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
  EXPECT_EQ(exitCodeOf(first), 0);
  const QString said = QString::fromLocal8Bit(first->readAllStandardError());
  EXPECT_TRUE(said.contains(socket + " was a directory")) << said.toStdString();
  EXPECT_TRUE(QFileInfo(socket + ".moved/inside").isDir()) << "what was there is kept";
  QDir(socket + ".moved").removeRecursively();
}

// Where the lock cannot be made, the start runs without the check and says
// what it found, instead of ending with 0 and no window.
TEST_F(Processes, LockPathThatIsADirectoryIsNamedAndTheProgramStillRuns) {
  const QString lock = SingleInstance::lockPath(kProgramId);
  ASSERT_TRUE(QDir().mkpath(lock));
  QProcess* p = start({"-s"}, true);
  QString said;
  EXPECT_TRUE(waitFor([&] {
    said += QString::fromLocal8Bit(p->readAllStandardError());
    return said.contains("single-instance check") || p->state() == QProcess::NotRunning;
  }));
  EXPECT_TRUE(said.contains(lock + " is a directory")) << said.toStdString();
  EXPECT_EQ(p->state(), QProcess::Running);
  p->kill();
  p->waitForFinished(kGuardMs);
  QDir(lock).removeRecursively();
}

// A FIFO where the settings file belongs once blocked the start inside the
// main window, with the lock held: now the program starts, answers and ends.
TEST_F(Processes, SettingsPathThatIsAFifoNeitherBlocksTheStartNorTheClose) {
  const QString settings = XML_CLASS::fileName();
  ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
  QProcess* first = start({"-s"});
  const bool answered = listening();
  EXPECT_TRUE(answered) << "the start blocked on the FIFO";
  if (answered) {
    EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
    EXPECT_EQ(exitCodeOf(first), 0);
  }
  QFile::remove(settings);
}

// ---- the command line, as whole processes ------------------------------------------

// A command run the way a script runs it: no display at all (none named, and
// a platform that does not exist), standard input not a terminal.
struct Ran {
  int code = -1;
  QString out, err;
};
Ran runCommandProcess(const QStringList& args, const QString& home = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "no-such-platform");
  if (!home.isEmpty()) env.insert("HOME", home);
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral(TESSARON_EXE), args);
  Ran r;
  if (!p.waitForStarted(kGuardMs)) return r;
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
    p.kill();
    p.waitForFinished(kGuardMs);
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

TEST_F(Processes, CommandsNeedNoDisplayWithNothingRunning) {
  const Ran settings = runCommandProcess({"settings"});
  EXPECT_EQ(settings.code, 0) << settings.err.toStdString();
  EXPECT_TRUE(settings.out.startsWith("all_en 1\nrb_en 1\nrb_duration 1500\n")) << settings.out.toStdString();
  // Whatever frames this machine has, info says whether one is linked and
  // ends with one of its outcomes.
  const Ran info = runCommandProcess({"info"});
  EXPECT_TRUE(info.out.startsWith("Linked: ")) << info.out.toStdString() << info.err.toStdString();
  EXPECT_TRUE(QList<int>({0, 3, 4, 5}).contains(info.code)) << info.code;
  // A reset with nobody to ask and no --yes is refused before anything links.
  const Ran reset = runCommandProcess({"reset"});
  EXPECT_EQ(reset.code, 2);
  EXPECT_TRUE(reset.err.contains("--yes")) << reset.err.toStdString();
  // Nothing is left behind: the command was the running instance only for its time.
  EXPECT_FALSE(QFileInfo::exists(SingleInstance::serverPath(kProgramId)));
  const Ran help = runCommandProcess({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* command : {"info", "rotate", "reset", "settings", "lights"})
    EXPECT_TRUE(help.out.contains(QStringLiteral("\n  %1").arg(command))) << command;
}

// With an instance running the command goes through it: it answers from its
// own home's settings file, not from the one of the command's environment.
TEST_F(Processes, CommandsGoThroughTheRunningInstance) {
  QProcess* first = start({"-s"});
  ASSERT_TRUE(listening());
  const QString instanceFile = XML_CLASS::fileName();
  QTemporaryDir otherHome;
  const Ran set = runCommandProcess({"settings", "rb_ran", "5"}, otherHome.path());
  EXPECT_EQ(set.code, 0) << set.err.toStdString();
  EXPECT_EQ(set.out, "5\n");
  const Ran shown = runCommandProcess({"settings", "--json"}, otherHome.path());
  EXPECT_TRUE(shown.out.contains(QStringLiteral("\"file\": \"%1\"").arg(instanceFile))) << shown.out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(instanceFile));
  EXPECT_FALSE(QFileInfo::exists(otherHome.path() + "/.config/ForTessaron"));
  // A usage error comes back with its code; the instance keeps running.
  EXPECT_EQ(runCommandProcess({"rotate", "45"}, otherHome.path()).code, 2);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(exitCodeOf(start({"-close"})), 0);
  EXPECT_EQ(exitCodeOf(first), 0);
}

}  // namespace

int main(int argc, char** argv) {
  tessaron::test::TempHome scratch;
  return tessaron::test::runQtTests(argc, argv);
}
