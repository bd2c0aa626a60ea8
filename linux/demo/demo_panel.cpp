/*
 * Sets up the demo's simulated frame and the window that drives it. demoFrameConfig gives a frame
 * whose calibration waits for touches and whose light levels move with time. TouchForwarder turns
 * each mouse press on the calibration screen into a touch on that frame. DemoPanel attaches the
 * frame to the simulated hiddev kernel, or detaches it, and posts a matching uevent. Every 200 ms
 * it refreshes its state label and appends each newly received command both to its log and to the
 * tessaron.demo category.
 */
#include "demo_panel.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

// Every command the simulated frame received, to standard error, so that a
// script driving the demo can follow the link and the calibration.
Q_LOGGING_CATEGORY(lcDemo, "tessaron.demo")

namespace {

// The panel's label and log can lag the frame by up to this interval.
constexpr int kRefreshMs = 200;

// Formats bytes 1 through count, skipping index 0, as space-separated two-digit hex. With count 11
// this gives eleven values, and trimmed() drops the final space.
QString hexBytes(const tessaron::proto::Report& r, int count) {
  QString text;
  for (int i = 1; i <= count; ++i) text += QString::asprintf("%02X ", r[std::size_t(i)]);
  return text.trimmed();
}

}  // namespace

tessaron::sim::FrameConfig demoFrameConfig() {
  namespace p = tessaron::proto;
  tessaron::sim::FrameConfig cfg;
  cfg.waitForTouch = true;
  constexpr double kTwoPi = 6.28318530717958647692;
  const auto start = std::chrono::steady_clock::now();
  // A wave along each edge that travels and breathes: seconds since start
  // shift its phase and depth.
  cfg.levelCurve = [start, kTwoPi](std::uint8_t axis, std::uint16_t light) -> p::LevelEntry {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Along X the wave repeats every 48 lights and along Y every 30. It moves one period every 4
    // seconds.
    const double period = axis == p::kAxisX ? 48.0 : 30.0;
    const double wave = std::sin(kTwoPi * (light / period - t / 4.0));
    // Over a 7-second cycle the depth swings between 20 and 60.
    const double depth = 40.0 + 20.0 * std::sin(kTwoPi * t / 7.0);
    // Levels stay within 80 to 200, and the clamp bounds the byte. For example, light 0 at t = 0
    // gives wave 0, so the level is 140.
    const int level = std::clamp(140 + int(std::lround(depth * wave)), 0, 255);
    // The result lies between 10 and 29. For example, light 3 at t = 5.4 s gives 10 + (21 + 5) %
    // 20 = 16.
    const int agc = 10 + (light * 7 + int(t)) % 20;
    return {std::uint8_t(level), std::uint8_t(agc)};
  };
  return cfg;
}

TouchForwarder::TouchForwarder(QWidget* screen, std::shared_ptr<tessaron::sim::SimFrame> frame)
    : QObject(screen), frame_(std::move(frame)) {
  // As a child of the screen, the forwarder is deleted along with it.
  screen->installEventFilter(this);
}

bool TouchForwarder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    const bool taken = frame_->touchTarget();
    // A script that clicks the targets can tell a click that never came from
    // one that came while the frame waited for no touch.
    qCInfo(lcDemo, "touch at %d,%d: %s", at.x(), at.y(), taken ? "the frame takes it" : "no target is waiting");
  }
  // The press is only observed and is still delivered to the screen.
  return QObject::eventFilter(watched, event);
}

DemoPanel::DemoPanel(tessaron::link::SimHiddevKernel& kernel, std::shared_ptr<tessaron::sim::SimFrame> frame,
                     tessaron::link::SimUeventSource& events, QWidget* parent)
    : QWidget(parent, Qt::Window), kernel_(kernel), frame_(std::move(frame)), events_(events) {
  setWindowTitle(tr("Simulated frame"));
  // This window alone must not keep the program running after "Exit".
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* plugAction = new QAction(tr("&Plug in"), this);
  plugAction->setShortcut(Qt::Key_F5);
  auto* unplugAction = new QAction(tr("&Unplug"), this);
  unplugAction->setShortcut(Qt::Key_F6);
  auto* otherAction = new QAction(tr("Unplug &another frame of the family"), this);
  otherAction->setShortcut(Qt::Key_F7);
  for (QAction* a : {plugAction, unplugAction, otherAction}) {
    // The keys work from the main window too.
    a->setShortcutContext(Qt::ApplicationShortcut);
    // The action is attached to the panel so that its shortcut is active.
    addAction(a);
  }
  connect(plugAction, &QAction::triggered, this, &DemoPanel::plug);
  connect(unplugAction, &QAction::triggered, this, &DemoPanel::unplug);
  connect(otherAction, &QAction::triggered, this, &DemoPanel::unplugOther);

  auto* layout = new QVBoxLayout(this);
  auto* menuBar = new QMenuBar(this);
  QMenu* menu = menuBar->addMenu(tr("&Frame"));
  menu->addActions({plugAction, unplugAction, otherAction});
  layout->setMenuBar(menuBar);
  state_ = new QLabel(this);
  layout->addWidget(state_);
  auto* plugButton = new QPushButton(tr("Plug in (F5)"), this);
  auto* unplugButton = new QPushButton(tr("Unplug (F6)"), this);
  connect(plugButton, &QPushButton::clicked, this, &DemoPanel::plug);
  connect(unplugButton, &QPushButton::clicked, this, &DemoPanel::unplug);
  layout->addWidget(plugButton);
  layout->addWidget(unplugButton);
  layout->addWidget(new QLabel(tr("Commands the frame received (bytes 1..11):"), this));
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  // Only the newest 500 lines are kept; older ones are dropped.
  log_->setMaximumBlockCount(500);
  layout->addWidget(log_);
  resize(380, 360);

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &DemoPanel::refresh);
  timer->start(kRefreshMs);
  // Runs once at once, so the label is not blank until the first timeout.
  refresh();
}

void DemoPanel::plug() {
  // A second plug neither attaches again nor posts a duplicate "add".
  if (kernel_.present(kNode)) return;
  const tessaron::sim::FrameConfig cfg = frame_->config();
  frame_->setPlugged(true);
  kernel_.attach(kNode, frame_);
  events_.post(tessaron::link::usbDeviceUevent("add", cfg.vendorId, cfg.productId, cfg.release, true));
  refresh();
}

void DemoPanel::unplug() {
  if (!kernel_.present(kNode)) return;
  const tessaron::sim::FrameConfig cfg = frame_->config();
  // The frame is detached in the reverse order of plug: the kernel first, then the frame's flag.
  // The "remove" is posted only after both have changed.
  kernel_.unplug(kNode);
  frame_->setPlugged(false);
  events_.post(tessaron::link::usbDeviceUevent("remove", cfg.vendorId, cfg.productId, cfg.release, false));
  refresh();
}

void DemoPanel::unplugOther() {
  const tessaron::sim::FrameConfig cfg = frame_->config();
  // The kernel is left as it is, so hiddev0 stays present. The product id wraps within 16 bits, so
  // 0xFFFF becomes 0x0000.
  events_.post(tessaron::link::usbDeviceUevent("remove", cfg.vendorId, std::uint16_t(cfg.productId + 1),
                                               cfg.release, false));
}

void DemoPanel::refresh() {
  const tessaron::sim::FrameConfig cfg = frame_->config();
  // Each number is printed as 4 hex digits padded with zeros, so 0x42 becomes "0042".
  state_->setText(kernel_.present(kNode)
                      ? tr("Frame %1:%2, release %3: plugged in on %4")
                            .arg(cfg.vendorId, 4, 16, QLatin1Char('0'))
                            .arg(cfg.productId, 4, 16, QLatin1Char('0'))
                            .arg(cfg.release, 4, 16, QLatin1Char('0'))
                            .arg(QString::fromStdString(kernel_.nodePath(kNode)))
                      : tr("Frame unplugged"));
  const auto received = frame_->received();
  // logged_ counts the commands already shown, so each refresh appends only the new ones.
  for (; logged_ < received.size(); ++logged_) {
    log_->appendPlainText(hexBytes(received[logged_].report, 11));
    // Standard error gets 15 bytes, while the panel shows 11.
    qCInfo(lcDemo, "frame received: %s", qPrintable(hexBytes(received[logged_].report, 15)));
  }
}
