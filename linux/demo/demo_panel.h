// The demo's own small window: plugs the simulated frame in and out through
// the same hot-plug path a real frame takes, and lists what the frame got.
#pragma once

#include <QWidget>

#include <memory>

#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/simframe/sim_frame.h"

class QLabel;

// The demo's frame: its calibration waits for a click on each target, and
// its light levels drift over time, so a newcomer sees both at work.
tessaron::sim::FrameConfig demoFrameConfig();

// A click anywhere on the watched screen (the calibration screen) is a
// finger on the target: the simulated frame is told.
class TouchForwarder : public QObject {
  Q_OBJECT

 public:
  TouchForwarder(QWidget* screen, std::shared_ptr<tessaron::sim::SimFrame> frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<tessaron::sim::SimFrame> frame_;
};
class QPlainTextEdit;

class DemoPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNode = 0;  // the frame sits on hiddev0

  DemoPanel(tessaron::link::SimHiddevKernel& kernel, std::shared_ptr<tessaron::sim::SimFrame> frame,
            tessaron::link::SimUeventSource& events, QWidget* parent = nullptr);

 public slots:
  void plug();
  void unplug();
  // A removal notice for another device of the family: the frame stays.
  void unplugOther();

 private:
  void refresh();

  tessaron::link::SimHiddevKernel& kernel_;
  std::shared_ptr<tessaron::sim::SimFrame> frame_;
  tessaron::link::SimUeventSource& events_;
  QLabel* state_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  std::size_t logged_ = 0;
};
