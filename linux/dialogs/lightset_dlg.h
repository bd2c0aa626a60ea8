// The light diagnostics screen: a full-screen graph of the level and AGC of
// every light on the X and Y edges, polled every 180 ms while shown, with a
// panel to choose one light, change its signal intensity, enable or disable
// it, and read and write the frame's ADC line settings.
#pragma once

#include <QDialog>
#include <QMutex>
#include <QPixmap>
#include <QPoint>

#include "lightset_rules.h"
#include "tessaron/protocol/report.h"
#include "vlmutil.h"

namespace Ui {
class LightSet_dlg;
}
class QTimer;
struct LightSetDlgProbe;  // test access to the state below

class LightSet_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit LightSet_dlg(QWidget* parent = nullptr);
  ~LightSet_dlg() override;

  // The graph as shown, as a picture; the levels shown, as comma-separated
  // values. False when the file could not be written.
  bool savePicture(const QString& path);
  bool saveLevels(const QString& path);

 signals:
  void Write03(UCHAR*);

 public slots:
  void DoRecv03(UCHAR*);
  void on_ADCDefBtn_clicked();
  void on_ADCSetBtn_clicked();
  void on_LightAddBtn_clicked();
  void on_LightDecBtn_clicked();
  void on_LightChooseBtn_clicked();
  void on_LightChooseBtn_2_clicked();
  void on_ExitBtn_clicked();
  void on_SavePngBtn_clicked();
  void on_SaveCsvBtn_clicked();
  void ontimer();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void GetADCData();
  void SendADCData();
  void SendSetLightData();
  void sendReport(const tessaron::proto::Report& r);
  // What the graph shows, for a canvas of `desk`.
  tessaron::lights::GraphView graphView(QSize desk) const;

  friend struct LightSetDlgProbe;

  Ui::LightSet_dlg* ui;
  QPixmap mainmap;
  QMutex mutex;
  int XTotal = 0;
  int YTotal = 0;
  int TimerStop = 0;
  int TimerStep = 0;
  bool Ready = false;
  QTimer* timer;
  QPoint XADC_point[500];
  QPoint YADC_point[350];
  QPoint XAGC_point[500];
  QPoint YAGC_point[350];
};
