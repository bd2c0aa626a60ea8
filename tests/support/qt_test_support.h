// The Qt test programs' own pieces: a main that runs GoogleTest inside a
// QApplication, a full-screen dialog shown and settled, and a watcher that
// answers (or counts) the modal dialogs a step opens.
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

namespace tessaron::test {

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

// The one timer a screen owns directly (its tick), or null when it has none
// or several: the fixtures that tick by hand disconnect it.
inline QTimer* onlyTimer(QObject& owner) {
  const auto timers = owner.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  return timers.size() == 1 ? timers.front() : nullptr;
}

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

}  // namespace tessaron::test
