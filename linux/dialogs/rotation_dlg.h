// Rotation of the frame's coordinates (0, 90, 180, 270 degrees clockwise).
// The frame keeps the setting; the dialog only asks for it and changes it.
#pragma once

#include <QDialog>
#include <QMutex>

#include "vlmutil.h"

namespace Ui {
class Rotation_dlg;
}

class Rotation_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit Rotation_dlg(QWidget* parent = nullptr);
  ~Rotation_dlg() override;

  void SendRotationData();
  void getCurrentRotation();
  void updateCurrentRotationLab();

 signals:
  void Write03(UCHAR*);

 public slots:
  void DoRecv03(UCHAR*);

 private slots:
  void on_rotation0btn_clicked();
  void on_rotation90btn_clicked();
  void on_rotation180btn_clicked();
  void on_rotation270btn_clicked();
  void on_okbtn_clicked();

 protected:
  void showEvent(QShowEvent* event) override;
  // The pause after the rotation query: the GUI thread sleeps one second so
  // that the frame's answer is ready and is handled after it.
  virtual void waitForAnswer();

 private:
  Ui::Rotation_dlg* ui;
  UCHAR defaultRotation;
  UCHAR currentRotation;
  UCHAR tosetRotation;
  QMutex mutex;
  UCHAR RecvBuf03[64];
};
