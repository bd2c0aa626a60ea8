// Shared by the dialog tests: a main that runs GoogleTest inside a
// QApplication, a recorder for the commands a dialog emits, delivery of frame
// reports, a capture of the debug trace, and a watcher that answers (or
// counts) the modal dialogs a step opens.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "vlmutil.h"

namespace testsupport {

namespace p = tessaron::proto;

// Every command a dialog emitted through Write03, copied at once.
struct SentLog {
  std::vector<p::Report> reports;
  template <class Dlg>
  void attach(Dlg* dlg) {
    QObject::connect(dlg, &Dlg::Write03, dlg, [this](UCHAR* buf) { reports.push_back(p::fromBytes(buf)); });
  }
  std::size_t size() const { return reports.size(); }
  void clear() { reports.clear(); }
};

// Delivers a frame report (report ID set) to a dialog's DoRecv03.
template <class Dlg>
void deliver(Dlg& dlg, p::Report r) {
  r[0] = p::kReportId;
  UCHAR buf[64];
  p::toBytes(r, buf);
  dlg.DoRecv03(buf);
}

// The debug trace written while an instance lives.
class TraceCapture {
 public:
  TraceCapture() {
    instance() = this;
    previous_ = qInstallMessageHandler(&TraceCapture::handler);
  }
  ~TraceCapture() {
    qInstallMessageHandler(previous_);
    instance() = nullptr;
  }
  std::vector<QString> lines;

 private:
  static TraceCapture*& instance() {
    static TraceCapture* current = nullptr;
    return current;
  }
  static void handler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg && instance()) instance()->lines.push_back(msg);
  }
  QtMessageHandler previous_ = nullptr;
};

// Watches every widget of type W that is shown while the watcher lives;
// `onShown` runs (queued, inside the modal loop) for each one.
template <class W>
class ShownWatcher : public QObject {
 public:
  explicit ShownWatcher(std::function<void(W*)> onShown = {}) : onShown_(std::move(onShown)) {
    qApp->installEventFilter(this);
  }
  ~ShownWatcher() override { qApp->removeEventFilter(this); }
  int shown = 0;

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Show) {
      if (W* w = qobject_cast<W*>(obj)) {
        ++shown;
        QPointer<W> guard(w);
        QTimer::singleShot(0, this, [this, guard] {
          if (guard && onShown_) onShown_(guard.data());
        });
      }
    }
    return false;
  }

 private:
  std::function<void(W*)> onShown_;
};

// Shows a full-screen dialog and waits until it covers its screen.
inline bool showSettled(QWidget& w) {
  w.show();
  return QTest::qWaitFor([&] { return w.screen() && w.size() == w.screen()->geometry().size(); }, 5000);
}

// GoogleTest inside a QApplication; headless unless the caller chose a platform.
inline int runQtTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace testsupport
