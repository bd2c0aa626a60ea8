#include "advset_dlg.h"

#include "lightset_dlg.h"
#include "ui_advset_dlg.h"

advset_dlg::advset_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::advset_dlg) { ui->setupUi(this); }

advset_dlg::~advset_dlg() { delete ui; }

// Wired like every device dialog; this one has nothing to say to the frame.
void advset_dlg::DoRecv03(UCHAR*) {}

// The light diagnostics screen belongs to the owner; it goes full-screen by
// itself on every show.
void advset_dlg::on_testbtn_2_clicked() {
  if (!parentWidget()) return;
  if (auto* screen = parentWidget()->findChild<LightSet_dlg*>()) screen->show();
}

void advset_dlg::on_canbtn_clicked() { hide(); }
