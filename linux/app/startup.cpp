#include "startup.h"

#include <QApplication>
#include <QMessageBox>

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
  const std::unique_ptr<MainWindow> window = makeWindow();
  QObject::connect(&instance, &SingleInstance::messageReceived, window.get(), &MainWindow::handleMessage);
  if (options.show) window->show();
  return QApplication::exec();
}

}  // namespace tessaron::app
