#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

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
                            "--help, -h and --version only as whole arguments.\n")
          .arg(programName);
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
  if (instance.isRunning()) {
    instance.sendMessage(QStringLiteral("-W"));
    return 0;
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
  window->start(options.show);
  return QApplication::exec();
}

}  // namespace tessaron::app
