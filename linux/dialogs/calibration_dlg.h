// The full-screen calibration screen. The frame drives the run: each notice
// it sends is answered once with the matching step, the target moves on, and
// the end notice's deviation goes to the result dialog, whose answer decides
// between save and reset. Escape, the 30 s limit and an unlink reset.
#pragma once

#include <QDialog>
#include <QMutex>
#include <QPixmap>
#include <QRect>

#include "calibration_rules.h"
#include "vlmutil.h"

namespace Ui {
class Calibration_Dlg;
}
class QTimer;
struct CalibrationDlgProbe;  // test access to the state below

class Calibration_Dlg : public QDialog {
  Q_OBJECT

 public:
  explicit Calibration_Dlg(QWidget* parent = nullptr);
  ~Calibration_Dlg() override;

  // Chooses the screen to calibrate (a number of QGuiApplication::screens())
  // and computes the geometry; called before every show.
  void setPrimaryScr(int);

 signals:
  void Write03(UCHAR*);
  // The run is over and the frame was told to save or reset; says how.
  void runEnded(tessaron::calib::RunEnd how);

 public slots:
  void DoRecv03(UCHAR*);
  void ontimer();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void SendCalStep(int);
  void SendCalSave();
  void SendCalReset();
  void DoOldCalibration(UCHAR*);

  friend struct CalibrationDlgProbe;

  Ui::Calibration_Dlg* ui;
  bool cal_end = false;
  int point_step = 0;
  int ellipse_step = 0;
  int ellipse_ro[3];
  int ellipse_rm[3];
  int ellipse_ri[3];
  int ellipse_x[4] = {};  // device pixels of the calibrated screen
  int ellipse_y[4] = {};
  int time_step = 0;
  int deviation = 0;
  bool timedOut_ = false;  // the 30 s limit, not the user, hid the screen
  QTimer* timer;
  QPixmap mainmap;
  QMutex mutex;
  UCHAR bStep1Flag = 0, bStep2Flag = 0, bStep3Flag = 0, bStep4Flag = 0, bCheckFlag = 0, bEndFlag = 0;
  int scrCnt = 0;
  QRect rect;
  int gWidth = 0, gHeight = 0;  // whole desktop, device pixels
  int cWidth = 0, cHeight = 0;  // calibrated area, device pixels
  int primaryScr = 0;
  int cStartX = 0, cStartY = 0;
  qreal scrDpr = 1.0;  // device pixels per drawing unit on the calibrated screen
  // The trace line written last in this run: the frame repeats its begin
  // notice until the first touch, and the trace says it once.
  const char* lastTrace_ = nullptr;
};
