// Commands while an instance runs: they go through its channel and run on
// its link, one at a time, so the frame hears a single program.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <memory>
#include <thread>

#include "cli.h"
#include "instance_message.h"
#include "link_core.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "single_instance.h"
#include "startup.h"
#include "tessaron/protocol/commands.h"

namespace {

namespace cli = tessaron::cli;
namespace p = tessaron::proto;
const QString kId = QStringLiteral("tessaron-cli-test");

// Runs this thread's events (the instance's side) until `done`.
void serveUntil(const std::atomic<int>& done, int count) {
  QElapsedTimer guard;
  guard.start();
  while (done.load() < count && guard.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

// A command line in its own thread, as a separate process would send it.
struct Client {
  explicit Client(QStringList a) : args(std::move(a)) {}
  QStringList args;
  SingleInstance::RequestOutcome outcome = SingleInstance::RequestOutcome::Failed;
  std::optional<cli::Result> result;
  bool sawInstance = false;
};

void sendFrom(Client& c, std::atomic<int>& done) {
  SingleInstance client(kId);
  c.sawInstance = client.isRunning();
  QString answer;
  c.outcome = client.request(cli::encodeRequest(c.args), &answer);
  c.result = cli::decodeAnswer(answer);
  ++done;
}

class ThroughInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel.attach(0, frame);
    core = std::make_unique<LinkCore>(kernel, std::make_unique<tessaron::link::SimUeventSource>());
    core->start();
    ASSERT_TRUE(core->linked());
    ASSERT_FALSE(server.isRunning());
    shared = std::make_unique<cli::SharedLink>(*core);
    tessaron::app::answerRequests(server, *shared, [] { return QStringLiteral("SCREEN-A 1920x1080 scale 1.5\n"); });
    // The identity exchange of the link is over before the test looks.
    ASSERT_TRUE(frame->waitReceived(1, std::chrono::seconds(5)));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    frame->clearReceived();
  }
  void TearDown() override { core->shutdown(); }

  tessaron::test::TempHome home;
  tessaron::link::SimHiddevKernel kernel;
  std::shared_ptr<tessaron::sim::SimFrame> frame = std::make_shared<tessaron::sim::SimFrame>();
  std::unique_ptr<LinkCore> core;
  SingleInstance server{kId};
  std::unique_ptr<cli::SharedLink> shared;
};

TEST_F(ThroughInstance, TheCommandRunsOnTheInstancesLinkAndItsAnswerComesBack) {
  const auto opensBefore = kernel.openedPaths().size();
  Client c({"rotate", "90"});
  std::atomic<int> done{0};
  std::thread t(sendFrom, std::ref(c), std::ref(done));
  serveUntil(done, 1);
  t.join();
  EXPECT_TRUE(c.sawInstance);
  ASSERT_EQ(c.outcome, SingleInstance::RequestOutcome::Answered);
  ASSERT_TRUE(c.result.has_value());
  EXPECT_EQ(c.result->code, 0) << c.result->err.toStdString();
  EXPECT_EQ(c.result->out, "90\n");
  EXPECT_EQ(frame->rotation(), 1);
  // No second link: the node was not opened again.
  EXPECT_EQ(kernel.openedPaths().size(), opensBefore);
}

TEST_F(ThroughInstance, RequestsFromSeveralCommandLinesRunOneAfterTheOther) {
  Client rotate({"rotate", "180"}), lights({"lights", "--csv"}), info({"info", "--json"});
  std::atomic<int> done{0};
  std::thread a(sendFrom, std::ref(rotate), std::ref(done));
  std::thread b(sendFrom, std::ref(lights), std::ref(done));
  std::thread c(sendFrom, std::ref(info), std::ref(done));
  serveUntil(done, 3);
  a.join();
  b.join();
  c.join();
  for (const Client* cl : {&rotate, &lights, &info}) {
    SCOPED_TRACE(cl->args.join(' ').toStdString());
    ASSERT_EQ(cl->outcome, SingleInstance::RequestOutcome::Answered);
    ASSERT_TRUE(cl->result.has_value());
    EXPECT_EQ(cl->result->code, 0) << cl->result->err.toStdString();
  }
  EXPECT_EQ(lights.result->out.count('\n'), 151);
  // One command stream: each command's exchange is whole, never split by
  // another's (the rotation's set and query stand side by side).
  const auto got = frame->received();
  std::vector<std::size_t> rotationAt;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i].report[p::at::kGroup] == p::grp::kRotation) rotationAt.push_back(i);
  ASSERT_EQ(rotationAt.size(), 2u);
  EXPECT_EQ(rotationAt[1], rotationAt[0] + 1);
  // and the link's pace holds between all of them: at least 50 ms apart.
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i].at - got[i - 1].at, std::chrono::milliseconds(45)) << "command " << i;
}

TEST_F(ThroughInstance, PlainMessagesStillArriveBesideRequests) {
  QStringList heard;
  QObject::connect(&server, &SingleInstance::messageReceived, [&](const QString& m) { heard << m; });
  std::atomic<int> done{0};
  bool acked = false;
  std::thread t([&] {
    SingleInstance client(kId);
    client.isRunning();
    acked = client.sendMessage(QStringLiteral("-W"));
    ++done;
  });
  serveUntil(done, 1);
  t.join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(acked);
  EXPECT_EQ(heard, QStringList{"-W"});
}

// An instance of an earlier release acknowledges whatever it gets: the
// command line says so instead of waiting for an answer that never comes.
TEST(OldInstance, OnlyAnAcknowledgementIsToldApart) {
  tessaron::test::TempHome home;
  SingleInstance server(kId);  // no request handler: every message is plain
  ASSERT_FALSE(server.isRunning());
  QStringList heard;
  QObject::connect(&server, &SingleInstance::messageReceived, [&](const QString& m) { heard << m; });
  Client c({"info"});
  std::atomic<int> done{0};
  std::thread t(sendFrom, std::ref(c), std::ref(done));
  serveUntil(done, 1);
  t.join();
  EXPECT_EQ(c.outcome, SingleInstance::RequestOutcome::OldInstance);
  QCoreApplication::processEvents();
  // What it heard reads as neither plain message.
  ASSERT_EQ(heard.size(), 1);
  EXPECT_FALSE(heard[0].contains("-C"));
  EXPECT_FALSE(heard[0].contains("-W"));
}

}  // namespace

namespace {

// Everything a FILE* got, as text.
QString readBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  QByteArray all;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, f)) all.append(buf, qsizetype(n));
  return QString::fromUtf8(all);
}

// The bundle is made by the command line itself (the archive goes where it
// was asked for), but its info, light table and screens come through the
// running instance: the command line's own link stays unused.
TEST_F(ThroughInstance, BundleTakesInfoAndLightsThroughTheInstance) {
  QTemporaryDir where;
  const QString archive = where.filePath("support.tar.gz");
  tessaron::link::SimHiddevKernel unused;  // a link of the command line's own would open this
  cli::OwnLink ownLink(unused, [] { return std::make_unique<tessaron::link::SimUeventSource>(); });
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::atomic<int> done{0};
  int code = -1;
  std::thread t([&] {
    SingleInstance client(kId);
    std::istringstream in;
    code = tessaron::app::runCommandLine({"bundle", archive}, client, ownLink, {in, false, out, err});
    ++done;
  });
  serveUntil(done, 1);
  t.join();
  EXPECT_EQ(code, 0) << readBack(err).toStdString();
  EXPECT_TRUE(unused.openedPaths().empty());
  QProcess tar;
  tar.start("tar", {"-xzOf", archive, "info.txt", "lights.csv", "screens.txt"});
  ASSERT_TRUE(tar.waitForFinished(30000));
  const QString members = QString::fromUtf8(tar.readAllStandardOutput());
  EXPECT_TRUE(members.contains("Linked: yes\n")) << members.toStdString();
  EXPECT_TRUE(members.contains("axis,light,level,adc,agc\nX,0,")) << members.toStdString();
  // The screens as the running window sees them.
  EXPECT_TRUE(members.contains("SCREEN-A 1920x1080 scale 1.5")) << members.toStdString();
  std::fclose(out);
  std::fclose(err);
}

// `lights --watch` prints a table again and again and ends with the first
// that cannot be had: here the frame is unplugged after the second.
TEST(Watch, TablesUntilOneCannotBeHad) {
  tessaron::test::TempHome home;
  tessaron::link::SimHiddevKernel kernel;
  auto frame = std::make_shared<tessaron::sim::SimFrame>();
  kernel.attach(0, frame);
  cli::OwnLink ownLink(kernel, [] { return std::make_unique<tessaron::link::SimUeventSource>(); });
  SingleInstance instance(kId);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // The frame goes as the third table begins (its light count read).
  std::atomic<bool> stop{false};
  std::thread unplugger([&] {
    while (!stop) {
      int reads = 0;
      for (const auto& r : frame->received())
        if (r.report[p::at::kGroup] == 0xA2 && r.report[p::at::kSub] == 0x05) ++reads;
      if (reads >= 3) {
        kernel.unplug(0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::istringstream in;
  const int code =
      tessaron::app::runCommandLine({"lights", "--csv", "--watch", "0.1"}, instance, ownLink, {in, false, out, err});
  stop = true;
  unplugger.join();
  EXPECT_EQ(code, cli::kExitNoFrame) << readBack(err).toStdString();
  EXPECT_GE(readBack(out).count("axis,light,level,adc,agc\n"), 2);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace

namespace {

// Requests wait their turn, but not without end: beyond the queue's limit a
// connection is dropped, and those already queued keep theirs.
TEST(RequestQueue, ConnectionsBeyondTheLimitAreDropped) {
  tessaron::test::TempHome home;
  SingleInstance server(kId);
  ASSERT_FALSE(server.isRunning());
  std::vector<SingleInstance::Reply> held;  // the first request is being "run" and holds the line
  server.setRequestHandler(cli::isRequest,
                           [&](const QString&, const SingleInstance::Reply& reply) { held.push_back(reply); });
  const QByteArray frame = tessaron::app::encodeMessageFrame(cli::encodeRequest({"info"}), 4096);
  std::vector<std::unique_ptr<QLocalSocket>> peers;
  const int total = 1 + SingleInstance::kMaxQueuedRequests + 1;
  for (int i = 0; i < total; ++i) {
    peers.push_back(std::make_unique<QLocalSocket>());
    peers.back()->connectToServer(SingleInstance::serverPath(kId));
    ASSERT_TRUE(peers.back()->waitForConnected(5000));
    peers.back()->write(frame);
    peers.back()->flush();
    // Each request is taken in before the next arrives.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(peers.back()->state(), QLocalSocket::UnconnectedState);
  for (int i = 0; i + 1 < total; ++i) EXPECT_EQ(peers[std::size_t(i)]->state(), QLocalSocket::ConnectedState) << i;
  // Once the first is answered, the next queued one runs.
  held[0](cli::encodeAnswer({0, "done\n", {}}));
  QElapsedTimer t;
  t.start();
  while (held.size() < 2 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(held.size(), 2u);
  ASSERT_TRUE(peers[0]->waitForReadyRead(5000) || peers[0]->bytesAvailable() > 0);
  QString answer;
  qsizetype used = 0;
  EXPECT_EQ(tessaron::app::decodeMessageFrame(peers[0]->readAll(), SingleInstance::kMaxAnswerBytes, &answer, &used),
            tessaron::app::MessageFrame::Complete);
  EXPECT_EQ(cli::decodeAnswer(answer)->out, "done\n");
}

}  // namespace
