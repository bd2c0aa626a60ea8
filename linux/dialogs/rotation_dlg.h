// Rotation of the frame's coordinates (0, 90, 180, 270 degrees clockwise).
// The frame keeps the setting; the dialog only asks for it and changes it.
#pragma once

#include <QDialog>
#include <QMutex>

#include <deque>

#include "vlmutil.h"
#include "xml_class.h"

namespace Ui {
class Rotation_dlg;
}

class QTimer;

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
  // The user turned rotation that follows the display on or off (stored, or
  // held for this session when the file could not take it).
  void FollowChanged(const FOLLOW_DATA& choice);

 public slots:
  void DoRecv03(UCHAR*);

 private slots:
  void on_rotation0btn_clicked();
  void on_rotation90btn_clicked();
  void on_rotation180btn_clicked();
  void on_rotation270btn_clicked();
  void on_okbtn_clicked();
  void on_followchk_clicked(bool checked);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The pause after the rotation query: one second on a timer, in which the
  // window stays responsive; presses meanwhile wait for its end, one second
  // apart, as before.
  virtual void waitForAnswer();

 private:
  // A press is run now, or after the pauses before it.
  void runOrQueue(int action);
  void run(int action);
  void answerWaitOver();

  static constexpr int kAnswerWaitMs = 1000;
  static constexpr int kClose = -1;  // the OK press among the rotation codes
  QTimer* answerWait_ = nullptr;
  bool waiting_ = false;
  std::deque<int> queued_;

  Ui::Rotation_dlg* ui;
  UCHAR defaultRotation;
  UCHAR currentRotation;
  UCHAR tosetRotation;
  QMutex mutex;
  UCHAR RecvBuf03[64];
  XML_CLASS followStore_;
};
