/*
 * Shows the linked frame's identity in four labels, each rebuilt from the global identity record
 * through the protocol's text helpers every time the dialog is shown; the constructor only sets
 * the fonts.
 */
#include "version_dlg.h"

#include <QFont>

#include "hid_ver.h"
#include "named_face.h"
#include "tessaron/protocol/identity_text.h"
#include "ui_version_dlg.h"

Version_Dlg::Version_Dlg(QWidget* parent) : QDialog(parent), ui(new Ui::Version_Dlg) {
  ui->setupUi(this);
  setStringFont();
}

Version_Dlg::~Version_Dlg() { delete ui; }

// namedFace starts from the label's current font, so it runs after the dialog-wide font is set.
void Version_Dlg::setStringFont() {
  setFont(QFont(QStringLiteral("Tahoma"), 9));
  ui->label->setFont(namedFace(ui->label->font()));
}

// The lines show the record as it is now; they do not follow later changes
// while the dialog stays open.
void Version_Dlg::showEvent(QShowEvent* event) {
  using namespace tessaron::proto;
  // The labels are filled before the base showEvent runs, so the dialog never appears with stale
  // text.
  ui->label_3->setText(tr("Device version: ") + QString::fromStdString(releaseDotted(hidver.VersionNumber)));
  ui->label_4->setText(tr("Hardware: ") + QString::fromStdString(hardwareText(hidver.VendorID, hidver.ProductID)));
  ui->label_5->setText(tr("SID: ") + QString::fromStdString(sidText(hidver.CHECKSUM, hidver.SVNNUM)));
  ui->label_6->setText(tr("PID: ") + QString::fromStdString(pidText(hidver.P_FID, hidver.P_DATE, hidver.P_NUM)));
  QDialog::showEvent(event);
}
