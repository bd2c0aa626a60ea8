/*
 * Asks after a calibration run whether to keep it. CalEnd shows the accuracy and runs the dialog
 * modally. Yes sets save, while No or the countdown leaves it false.
 */
#include "calend_dlg.h"

#include <QTimer>

#include "tessaron/protocol/codec.h"
#include "ui_calend_dlg.h"

CalEnd_dlg::CalEnd_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::CalEnd_dlg) {
  ui->setupUi(this);
  save = false;
  time = 10;
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &CalEnd_dlg::ontimer);
  // The countdown starts at construction, not when CalEnd is called.
  timer->start(1000);
}

CalEnd_dlg::~CalEnd_dlg() { delete ui; }

bool CalEnd_dlg::CalEnd(int deviation) {
  // The first line says how the run went, above the question.
  if (deviation > tessaron::proto::kGoodDeviation)
    ui->L1_lab->setText(tr("Calibration error is too large.We recommend calibrate it again."));
  else
    ui->L1_lab->setText(tr("Calibration accuracy: ") + QString::number(100 - deviation) + tr("%."));
  ui->L1_lab->show();
  exec();
  return save;
}

void CalEnd_dlg::on_pushButton_clicked() {
  save = true;
  close();
}

void CalEnd_dlg::on_Nobtn_clicked() { close(); }

void CalEnd_dlg::ontimer() {
  // Ten ticks bring the button down to "No = 0", and the eleventh closes the dialog, about 11
  // seconds after construction.
  if (time == 0) {
    // The countdown has run out: the answer stays No.
    timer->stop();
    countedDown_ = true;
    close();
    return;
  }
  --time;
  ui->Nobtn->setText(tr("No = ") + QString::number(time));
}
