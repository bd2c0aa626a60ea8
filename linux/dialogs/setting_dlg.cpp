/*
 * A dialog for two presets, environment and use. Each is picked by a button that copies its own
 * text into a label. The labels are loaded from the settings file through EasysettingData and
 * written back on Apply or OK; only a successful write reaches SendSettingData, which sends
 * nothing to the device. Hiding the dialog or a USB connection reloads from the file, so any
 * choice not stored is dropped.
 */
#include "setting_dlg.h"

#include <QFont>
#include <QMutexLocker>

#include "save_failure.h"
#include "ui_setting_dlg.h"
#include "useradv_dlg.h"

Setting_dlg::Setting_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::Setting_dlg) {
  ui->setupUi(this);
  setWindowFlags(Qt::Drawer);
  // Only the indoor environment is offered for now.
  ui->Rainbtn->setEnabled(false);
  ui->Sunshinebtn->setEnabled(false);
  ui->Shockbtn->setEnabled(false);
  VLMUTIL::Buf_util::CleanBuf(RecvBuf03, 64);
  setStringFont();
  // The stored presets are loaded here, so the labels already show them at first display.
  Get_Data();
}

Setting_dlg::~Setting_dlg() { delete ui; }

void Setting_dlg::setStringFont() {
  const QFont tahoma(QStringLiteral("Tahoma"), 9);
  const QList<QWidget*> widgets = {ui->groupBox_3,  ui->groupBox_4,    ui->label_6,    ui->label_7,
                                   ui->EnvironmentLab, ui->UseLab,     ui->Indoorbtn,  ui->Rainbtn,
                                   ui->Sunshinebtn, ui->Shockbtn,      ui->Operatebtn, ui->Writebtn,
                                   ui->Percussionbtn, ui->Multipointbtn, ui->AdvBtn};
  for (QWidget* w : widgets) w->setFont(tahoma);
}

void Setting_dlg::Get_Data() {
  EasysettingData = xmlclass.read_easysetting();
  Data2Easysetting();
}

void Setting_dlg::Data2Easysetting() {
  ui->EnvironmentLab->setText(EasysettingData.Environment);
  ui->UseLab->setText(EasysettingData.Use);
}

void Setting_dlg::Easysetting2Data() {
  EasysettingData.Environment = ui->EnvironmentLab->text();
  EasysettingData.Use = ui->UseLab->text();
}

bool Setting_dlg::Easyset_Data() {
  Easysetting2Data();
  // On failure the user is warned and false is returned. EasysettingData keeps the unsaved labels
  // until the next Get_Data.
  if (xmlclass.write_easysetting(EasysettingData)) return true;
  tellSaveFailed(this, XML_CLASS::fileName(), xmlclass.lastError());
  return false;
}

// The presets have no device command: they are recorded in the settings
// file only.
void Setting_dlg::SendSettingData() {}

void Setting_dlg::DoRecv03(UCHAR* RecvBuf) {
  QMutexLocker lock(&mutex);
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, RecvBuf03, 64);
}

void Setting_dlg::OnUSBConnect() {
  Get_Data();
  SendSettingData();
}

void Setting_dlg::on_Indoorbtn_clicked() { ui->EnvironmentLab->setText(ui->Indoorbtn->text()); }
void Setting_dlg::on_Rainbtn_clicked() { ui->EnvironmentLab->setText(ui->Rainbtn->text()); }
void Setting_dlg::on_Sunshinebtn_clicked() { ui->EnvironmentLab->setText(ui->Sunshinebtn->text()); }
void Setting_dlg::on_Shockbtn_clicked() { ui->EnvironmentLab->setText(ui->Shockbtn->text()); }
void Setting_dlg::on_Operatebtn_clicked() { ui->UseLab->setText(ui->Operatebtn->text()); }
void Setting_dlg::on_Writebtn_clicked() { ui->UseLab->setText(ui->Writebtn->text()); }
void Setting_dlg::on_Percussionbtn_clicked() { ui->UseLab->setText(ui->Percussionbtn->text()); }
void Setting_dlg::on_Multipointbtn_clicked() { ui->UseLab->setText(ui->Multipointbtn->text()); }

void Setting_dlg::on_applybtn_clicked() {
  if (Easyset_Data()) SendSettingData();
}

// A failed store keeps the dialog open with the user's choice.
void Setting_dlg::on_okbtn_clicked() {
  // The close runs only after a successful store. close() then triggers hideEvent, whose reload
  // reads back the values just written.
  if (!Easyset_Data()) return;
  SendSettingData();
  close();
}

void Setting_dlg::on_canbtn_clicked() { close(); }

// The advanced user settings belong to the owner; reach them through it.
void Setting_dlg::on_AdvBtn_clicked() {
  if (!parentWidget()) return;
  // findChild searches the owner's descendants recursively. If no such dialog exists, the press
  // does nothing.
  if (auto* dlg = parentWidget()->findChild<useradv_dlg*>()) dlg->show();
}

// Whatever was chosen and not applied is dropped.
void Setting_dlg::hideEvent(QHideEvent* event) {
  // Reloading from the file sets the labels back to the stored presets, so a reopened dialog never
  // shows choices that were not applied.
  Get_Data();
  QDialog::hideEvent(event);
}
