// The question after a finished calibration run: keep it or not. The No
// button counts down from 10; when it runs out the answer is No.
#pragma once

#include <QDialog>

namespace Ui {
class CalEnd_dlg;
}
class QTimer;

class CalEnd_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit CalEnd_dlg(QWidget* parent = nullptr);
  ~CalEnd_dlg() override;

  // Shows the accuracy of the run (or that it was too far off) above the
  // question and runs the dialog modally; true only when the user chose Yes.
  bool CalEnd(int);
  // The countdown ran out: the No was nobody's answer.
  bool countedDown() const { return countedDown_; }

 public slots:
  void on_pushButton_clicked();
  void on_Nobtn_clicked();
  void ontimer();

 private:
  Ui::CalEnd_dlg* ui;
  bool save = false;
  int time = 10;
  bool countedDown_ = false;
  QTimer* timer;
};
