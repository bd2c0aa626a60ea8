/*
 * Runs the full-screen calibration screen. showEvent resets the run and sends step 0. The frame's
 * reports arrive through DoRecv03, and calibration_rules answers each notice that is due exactly
 * once with its step. That answer also moves the painted target. A half-second timer animates the
 * target and hides the screen at the tick limit. hideEvent closes the run: without an end notice
 * it sends reset; after one it asks the result dialog, sends save or reset from the answer, and
 * emits runEnded.
 */
#include "calibration_dlg.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <cstdio>

#include "calend_dlg.h"
#include "calibration_rules.h"
#include "ui_calibration_dlg.h"
#include "wire_report.h"

// The procedure's trace ("CAL_BEGIN" ... "SendCalSave"), to standard error.
Q_LOGGING_CATEGORY(lcCalibration, "tessaron.calibration")

namespace p = tessaron::proto;
namespace cal = tessaron::calib;

// The canvas stays null until setPrimaryScr runs, so paintEvent draws nothing before then.
Calibration_Dlg::Calibration_Dlg(QWidget* parent) : QDialog(parent), ui(new Ui::Calibration_Dlg) {
  ui->setupUi(this);
  for (int i = 0; i < 3; ++i) {
    ellipse_ro[i] = cal::kTargetRadii[0][i];
    ellipse_rm[i] = cal::kTargetRadii[1][i];
    ellipse_ri[i] = cal::kTargetRadii[2][i];
  }
  setAttribute(Qt::WA_TranslucentBackground);
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &Calibration_Dlg::ontimer);
  bStep1Flag = bStep2Flag = bStep3Flag = bStep4Flag = bCheckFlag = bEndFlag = 0;
  point_step = ellipse_step = time_step = primaryScr = 0;
}

Calibration_Dlg::~Calibration_Dlg() { delete ui; }

// With no screens placeCalibration returns nothing and every geometry field keeps its old value;
// only with several screens is the dialog moved.
void Calibration_Dlg::setPrimaryScr(int n) {
  primaryScr = n;
  const std::vector<cal::ScreenInfo> screens = cal::currentScreens();
  scrCnt = int(screens.size());
  const auto placed = cal::placeCalibration(screens, n);
  if (!placed) return;
  if (placed->several) {
    move(placed->moveTo);
    // A window that exists already follows its screen, not its position.
    setScreen(QGuiApplication::screens().at(placed->screen));
    rect = placed->screenRect;
  }
  cStartX = placed->area.startX;
  cStartY = placed->area.startY;
  cWidth = placed->area.width;
  cHeight = placed->area.height;
  gWidth = placed->area.desktopWidth;
  gHeight = placed->area.desktopHeight;
  scrDpr = placed->dpr;
  // The canvas has the screen's device pixels; painting on it is in drawing units.
  mainmap = QPixmap(cWidth, cHeight);
  mainmap.setDevicePixelRatio(scrDpr);
  // Centres are in device pixels and paintEvent divides them by scrDpr; a 1920 x 1080 area puts
  // the first target at 240,135.
  const auto centres = cal::targetCentres(cWidth, cHeight);
  for (int i = 0; i < 4; ++i) {
    ellipse_x[i] = centres[std::size_t(i)].x();
    ellipse_y[i] = centres[std::size_t(i)].y();
  }
}

// Works on a 64-byte copy of the report, and decides under the mutex.
void Calibration_Dlg::DoRecv03(UCHAR* RecvBuf) {
  UCHAR buf[64];
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, buf, 64);
  bool end;
  {
    QMutexLocker lock(&mutex);
    DoOldCalibration(buf);
    end = cal_end;
  }
  // Hiding runs the result dialog's modal loop, so the lock is released first.
  // While hidden, hide() does nothing: a repeated end notice shows no second dialog.
  if (end) hide();
}

void Calibration_Dlg::DoOldCalibration(UCHAR* buf) {
  const p::Report r = p::fromBytes(buf);
  // The six flags hold the notices already acted on, so decideNotice accepts each point, the check
  // and the end once and in order.
  const cal::Handled handled{bStep1Flag != 0, bStep2Flag != 0, bStep3Flag != 0,
                             bStep4Flag != 0, bCheckFlag != 0, bEndFlag != 0};
  const cal::NoticeDecision d = cal::decideNotice(r, handled);
  if (d.kind == cal::Notice::None) return;
  const char* trace = cal::traceLine(d);
  // Comparing addresses is enough here because traceLine returns the same literal for the same
  // notice, so the repeated begin notice is traced once.
  if (trace != lastTrace_) qCDebug(lcCalibration, "%s", trace);
  lastTrace_ = trace;
  switch (d.kind) {
    case cal::Notice::Begin: break;
    case cal::Notice::Point: {
      UCHAR* flags[] = {&bStep1Flag, &bStep2Flag, &bStep3Flag, &bStep4Flag};
      *flags[d.point - 1] = 1;
      SendCalStep(d.point);
      point_step = d.point - 1;
      update();
      break;
    }
    case cal::Notice::Check:
      bCheckFlag = 1;
      SendCalStep(5);
      update();
      break;
    case cal::Notice::End:
      bEndFlag = 1;
      deviation = p::calDeviation(r);
      // Accuracy is logged only for a good deviation; a deviation of 3 logs 97%.
      if (deviation <= p::kGoodDeviation)
        qCDebug(lcCalibration, "%s", qPrintable(QStringLiteral("Calibration accuracy: %1%\n").arg(100 - deviation)));
      // DoRecv03 reads this flag and hides the screen once the lock is released.
      cal_end = true;
      break;
    case cal::Notice::None: break;
  }
}

void Calibration_Dlg::ontimer() {
  ellipse_step = (ellipse_step + 1) % 3;
  ++time_step;
  // 60 ticks of 500 ms; hiding without cal_end makes hideEvent send reset and report TimedOut.
  if (time_step == cal::kTickLimit) {
    timedOut_ = true;
    qCDebug(lcCalibration, "%s", qPrintable(cal::runEndNotice(cal::RunEnd::TimedOut).line));
    hide();
  }
  update();
}

void Calibration_Dlg::SendCalStep(int step) {
  p::Report r;
  // Only the check answer carries the calibrated area and desktop size; every other step carries
  // just its number.
  if (step == p::cal::kCheck)
    r = p::encodeCalCheckAnswer({cStartX, cStartY, cWidth, cHeight, gWidth, gHeight});
  else
    r = p::encodeCalStep(std::uint8_t(step));
  emit Write03(WireReport(r).data());
}

void Calibration_Dlg::SendCalSave() {
  qCDebug(lcCalibration, "SendCalSave");
  emit Write03(WireReport(p::encodeCalSave()).data());
}

void Calibration_Dlg::SendCalReset() {
  emit Write03(WireReport(p::encodeCalReset()).data());
}

void Calibration_Dlg::paintEvent(QPaintEvent*) {
  if (mainmap.isNull()) return;
  {
    QPainter canvas(&mainmap);
    cal::CanvasView v;
    const int i = point_step >= 0 && point_step < 4 ? point_step : 0;
    v.target = QPointF(ellipse_x[i], ellipse_y[i]) / scrDpr;
    v.phase = ellipse_step;
    v.timeStep = time_step;
    v.area = QSizeF(cWidth, cHeight) / scrDpr;
    cal::drawCanvas(canvas, v);
  }
  QPainter painter(this);
  painter.setOpacity(cal::kLayerOpacity);
  painter.drawPixmap(0, 0, mainmap);
}

void Calibration_Dlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window manager restoring the window is no new run.
  if (event->spontaneous()) return;
  // An unknown screen gives -1, which placeCalibration maps to the first screen.
  if (mainmap.isNull()) setPrimaryScr(QGuiApplication::screens().indexOf(screen()));
  cal_end = false;
  timedOut_ = false;
  // Each run starts with nothing handled, so the frame's sequence is accepted again from point 1.
  point_step = ellipse_step = time_step = deviation = 0;
  lastTrace_ = nullptr;
  bStep1Flag = bStep2Flag = bStep3Flag = bStep4Flag = bCheckFlag = bEndFlag = 0;
  setWindowState(windowState() | Qt::WindowFullScreen);
  SendCalStep(0);
  timer->start(cal::kTickMs);
}

void Calibration_Dlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimising is no end of the run; only a real hide is.
  if (event->spontaneous()) return;
  timer->stop();
  if (!cal_end) {
    SendCalReset();
    emit runEnded(timedOut_ ? cal::RunEnd::TimedOut : cal::RunEnd::Abandoned);
    return;
  }
  const int dev = deviation;
  // Detects whether this dialog was deleted while the result dialog ran its modal loop.
  QPointer<Calibration_Dlg> self(this);
  bool keep;
  bool countedDown;
  {
    CalEnd_dlg result;
    keep = result.CalEnd(dev);
    countedDown = result.countedDown();
  }
  // The owner may have gone while the question was open.
  if (!self) return;
  if (keep)
    SendCalSave();
  else
    SendCalReset();
  // A refusal counts as ResultTimedOut when the result dialog counted down, and as Declined
  // otherwise.
  emit runEnded(keep ? cal::RunEnd::Kept : countedDown ? cal::RunEnd::ResultTimedOut : cal::RunEnd::Declined);
}
