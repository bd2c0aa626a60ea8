#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "display_rotation.h"
#include "link_core.h"
#include "mainwindow.h"
#include "single_instance.h"
#include "xml_class.h"

namespace tessaron::app {

StartOptions scanArguments(const QStringList& arguments) {
  StartOptions options;
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i].contains(QLatin1String("-close"))) {
      options.close = true;
      break;
    }
    if (arguments[i].contains(QLatin1String("-s"))) options.show = false;
  }
  return options;
}

InfoRequest infoRequest(const QStringList& arguments) {
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--help") || arguments[i] == QLatin1String("-h")) return InfoRequest::Help;
    if (arguments[i] == QLatin1String("--version")) return InfoRequest::Version;
  }
  return InfoRequest::None;
}

QString infoText(InfoRequest request, const QString& programName) {
  switch (request) {
    case InfoRequest::Version:
      return programName + QStringLiteral(" " TESSARON_VERSION "\n");
    case InfoRequest::Help:
      return QStringLiteral("Usage: %1 [-s]\n"
                            "       %1 -close\n"
                            "       %1 COMMAND [OPTIONS]\n"
                            "       %1 --help | -h | --version\n"
                            "Companion of the USB infrared touch frames; it lives in the notification area.\n"
                            "One instance runs per user: a later start hands its wish to it and ends.\n"
                            "\n"
                            "  -s         start with the window hidden, tray icon only\n"
                            "  -close     ask the running instance to exit\n"
                            "  --help, -h print this text and exit\n"
                            "  --version  print the version and exit\n"
                            "\n"
                            "-s and -close are found anywhere inside an argument (-silent starts hidden);\n"
                            "--help, -h and --version only as whole arguments.\n"
                            "\n"
                            "Commands (no display needed; with a running instance they go through it):\n")
                 .arg(programName) +
             cli::commandsHelp() +
             QStringLiteral("\nExit status: 0 done, 1 not done, 2 usage, 3 no frame, 4 no access to the frame,\n"
                            "5 the frame did not answer, 6 the settings file could not take the values.\n");
    case InfoRequest::None:
      break;
  }
  return {};
}

bool answerInfoRequest(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const InfoRequest request = infoRequest(arguments);
  if (request == InfoRequest::None) return false;
  const QString program = argc > 0 ? QFileInfo(arguments[0]).fileName() : QStringLiteral("tessaron");
  std::fputs(infoText(request, program).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  return true;
}

bool isCommandLine(int argc, char* argv[]) {
  return argc > 1 && cli::isCommand(QString::fromLocal8Bit(argv[1]));
}

namespace {

void put(std::FILE* f, const QString& text) {
  if (text.isEmpty()) return;
  std::fputs(text.toLocal8Bit().constData(), f);
  std::fflush(f);
}

}  // namespace

void answerRequests(SingleInstance& instance, cli::FrameSource& link, std::function<QString()> screens) {
  instance.setRequestHandler(cli::isRequest, [&link, screens](const QString& request, const SingleInstance::Reply& reply) {
    const auto args = cli::decodeRequest(request);
    if (args && args->first() == QLatin1String(cli::kScreensRequest)) {
      reply(cli::encodeAnswer(screens ? cli::Result{cli::kExitOk, screens(), {}}
                                      : cli::Result{cli::kExitFailed, {}, QStringLiteral("no display here\n")}));
      return;
    }
    reply(cli::encodeAnswer(args ? cli::runCommand(*args, link)
                                 : cli::Result{cli::kExitUsage, {}, QStringLiteral("tessaron: a request it cannot read\n")}));
  });
}

int runCommandLine(const QStringList& commandArgs, SingleInstance& instance, cli::FrameSource& ownLink,
                   const CommandLineIo& io) {
  if (commandArgs.contains(QStringLiteral("--help")) || commandArgs.contains(QStringLiteral("-h"))) {
    put(io.out, infoText(InfoRequest::Help, QStringLiteral("tessaron")));
    return cli::kExitOk;
  }
  QString prompt;
  const cli::Prepared prepared = cli::prepare(commandArgs, io.in, io.interactive, &prompt);
  if (!prompt.isEmpty()) put(io.err, prompt);
  if (prepared.done) {
    put(io.out, prepared.done->out);
    put(io.err, prepared.done->err);
    return prepared.done->code;
  }
  const std::optional<double> watch = cli::watchSeconds(prepared.args);
  if (prepared.args[0] == QLatin1String("doctor")) {
    // The checks touch no frame: they run here, whatever else runs.
    const cli::Result result = cli::runCommand(prepared.args, ownLink);
    put(io.out, result.out);
    put(io.err, result.err);
    return result.code;
  }
  const bool running = instance.isRunning();
  if (!running) {
    answerRequests(instance, ownLink);
    instance.refusePlainMessages(true);
  }
  // One command on the frame: through the running instance, or here.
  const auto route = [&](const QStringList& args) -> cli::Result {
    if (!running) return cli::runCommand(args, ownLink);
    QString answer;
    switch (instance.request(cli::encodeRequest(args), &answer)) {
      case SingleInstance::RequestOutcome::Answered: {
        const auto decoded = cli::decodeAnswer(answer);
        return decoded ? *decoded
                       : cli::Result{cli::kExitFailed, {}, QStringLiteral("tessaron: the running instance's answer cannot be read\n")};
      }
      case SingleInstance::RequestOutcome::OldInstance:
        return {cli::kExitFailed, {},
                QStringLiteral("tessaron: the running instance takes no commands (an earlier release): end it with "
                               "'tessaron -close' and try again\n")};
      case SingleInstance::RequestOutcome::NoInstance:
      case SingleInstance::RequestOutcome::Failed:
        break;
    }
    return {cli::kExitFailed, {}, QStringLiteral("tessaron: the running instance did not answer\n")};
  };
  for (;;) {
    // Only a running window can tell its screens and their scale factors.
    const auto screens = [&] { return route({QLatin1String(cli::kScreensRequest)}); };
    const cli::Result result =
        cli::runsInThisProcess(prepared.args[0])
            ? cli::runBundle(prepared.args, route, running ? std::function<cli::Result()>(screens) : nullptr)
            : route(prepared.args);
    put(io.out, result.out);
    put(io.err, result.err);
    if (!watch || result.code != cli::kExitOk) {
      // Requests that came meanwhile are answered before this process goes.
      while (instance.requestsPending()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
      }
      return result.code;
    }
    // Between tables this process still answers others' requests.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(*watch * 1000));
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    }
  }
}

int commandLineMain(int argc, char* argv[], cli::FrameSource& ownLink) {
  QCoreApplication app(argc, argv);
  // The link's progress lines are for the log, not for a script's output.
  QLoggingCategory::setFilterRules(QStringLiteral("tessaron.*.debug=false\ntessaron.*.info=false"));
  SingleInstance instance;
  const int code = runCommandLine(QCoreApplication::arguments().mid(1), instance, ownLink,
                                  {std::cin, ::isatty(STDIN_FILENO) == 1, stdout, stderr});
  ownLink.finish();
  return code;
}

bool answerWithoutDisplay(int argc, char* argv[]) {
  if (answerInfoRequest(argc, argv)) return true;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (!scanArguments(arguments).close) return false;
  // A core application is enough for the lock file and the local socket.
  QCoreApplication app(argc, argv);
  SingleInstance instance;
  instance.sendMessage(QStringLiteral("-C"));
  return true;
}

QString bundledPluginPath() {
  // No QCoreApplication exists yet (the platform plug-in is chosen while it
  // is built), so the executable is found through /proc.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/plugins");
}

int run(const QStringList& arguments, SingleInstance& instance, const WindowFactory& makeWindow) {
  const StartOptions options = scanArguments(arguments);
  // Whatever the answer, a start that only carries a wish ends with 0.
  if (options.close) {
    instance.sendMessage(QStringLiteral("-C"));
    return 0;
  }
  // A command line holds the instance only while its command runs (a light
  // table watched for minutes, say): a start meanwhile waits for it to end
  // and then starts, rather than ending with nothing shown.
  bool toldWaiting = false;
  while (instance.isRunning()) {
    if (instance.deliver(QStringLiteral("-W")) != SingleInstance::Delivery::Busy) return 0;
    if (!toldWaiting) {
      std::fputs("Tessaron: waiting for the command line that is using the touch frame to end\n", stderr);
      toldWaiting = true;
    }
    QThread::msleep(kBusyInstanceRetryMs);
  }
  // A settings file that cannot be read is found while the dialogs are being
  // built: tell the user in a box that does not hold up the start.
  XML_CLASS::setNoticeHandler([](const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tessaron"), message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  });
  // Only the running instance saves, and it is this one now.
  XML_CLASS::removeStaleTemporaries();
  const std::unique_ptr<MainWindow> window = makeWindow();
  QObject::connect(&instance, &SingleInstance::messageReceived, window.get(), &MainWindow::handleMessage);
  // Command lines run on this instance's link: the frame hears one program.
  cli::SharedLink sharedLink(*window->link);
  answerRequests(instance, sharedLink, [] { return screensReport(); });
  window->start(options.show);
  return QApplication::exec();
}

}  // namespace tessaron::app
