#include "advset_dlg.h"

#include "ui_advset_dlg.h"
// TODO(calib merge): include "lightset_dlg.h" and show the owner's light
// diagnostics screen from on_testbtn_2_clicked.

advset_dlg::advset_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::advset_dlg) { ui->setupUi(this); }

advset_dlg::~advset_dlg() { delete ui; }

// Wired like every device dialog; this one has nothing to say to the frame.
void advset_dlg::DoRecv03(UCHAR*) {}

void advset_dlg::on_testbtn_2_clicked() {
  // TODO(calib merge): parentWidget()->findChild<LightSet_dlg*>()->show()
}

void advset_dlg::on_canbtn_clicked() { hide(); }
