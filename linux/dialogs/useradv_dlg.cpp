#include "useradv_dlg.h"

#include <QKeyEvent>
#include <QMutexLocker>

#include "advset_dlg.h"
#include "tessaron/protocol/codec.h"
#include "save_failure.h"
#include "ui_useradv_dlg.h"
#include "wire_report.h"

namespace {

// What the Default button shows; the file's own defaults differ in db_ran.
constexpr SETTING_DATA kDefaultButtonValues{1, 1, 1500, 3, 600, 40, 1, 2};

void step(QAbstractSlider* slider, int by) { slider->setValue(slider->value() + by); }

}  // namespace

useradv_dlg::useradv_dlg(QWidget* parent) : QDialog(parent), ui(new Ui::useradv_dlg) {
  ui->setupUi(this);
  setWindowFlags(Qt::Drawer);
  VLMUTIL::Buf_util::CleanBuf(RecvBuf03, 64);
}

useradv_dlg::~useradv_dlg() { delete ui; }

void useradv_dlg::Get_Data() {
  SettingData = xmlclass.read_setting();
  Data2Setting();
}

// The wheel slider runs the other way: its maximum is the highest
// sensitivity, which the frame calls 1.
void useradv_dlg::Data2Setting() {
  ui->checkBox->setChecked(SettingData.all_en != 0);
  ui->checkBox_2->setChecked(SettingData.rb_en != 0);
  ui->rbspeed->setValue(SettingData.rb_duration);
  ui->rbran->setValue(SettingData.rb_ran);
  ui->dbspeed->setValue(SettingData.db_speed);
  ui->dbran->setValue(SettingData.db_ran);
  ui->WheelEn->setChecked(SettingData.wheel_en != 0);
  ui->WheelSen->setValue(ui->WheelSen->minimum() + ui->WheelSen->maximum() - SettingData.wheel_sen);
}

void useradv_dlg::Setting2Data() {
  SettingData.all_en = ui->checkBox->isChecked() ? 1 : 0;
  SettingData.rb_en = ui->checkBox_2->isChecked() ? 1 : 0;
  SettingData.rb_duration = ui->rbspeed->value();
  SettingData.rb_ran = ui->rbran->value();
  SettingData.db_speed = ui->dbspeed->value();
  SettingData.db_ran = ui->dbran->value();
  SettingData.wheel_en = ui->WheelEn->isChecked() ? 1 : 0;
  SettingData.wheel_sen = ui->WheelSen->minimum() + ui->WheelSen->maximum() - ui->WheelSen->value();
}

bool useradv_dlg::Set_Data() {
  Setting2Data();
  if (xmlclass.write_setting(SettingData)) return true;
  tellSaveFailed(this, XML_CLASS::fileName(), xmlclass.lastError());
  return false;
}

void useradv_dlg::SendSettingData() {
  tessaron::proto::TouchSettings s;
  s.allEn = SettingData.all_en;
  s.rbEn = SettingData.rb_en;
  s.rbDuration = SettingData.rb_duration;
  s.rbRan = SettingData.rb_ran;
  s.wheelEn = SettingData.wheel_en;
  s.wheelSen = SettingData.wheel_sen;
  emit Write03(WireReport(tessaron::proto::encodeTouchSettings(s)).data());
}

void useradv_dlg::DoRecv03(UCHAR* RecvBuf) {
  QMutexLocker lock(&mutex);
  VLMUTIL::Buf_util::CopyBuf(RecvBuf, RecvBuf03, 64);
}

// A linked frame always runs with the stored settings, as read.
void useradv_dlg::OnUSBConnect() {
  Get_Data();
  SendSettingData();
}

void useradv_dlg::on_pushButton_4_clicked() { step(ui->dbspeed, -100); }
void useradv_dlg::on_pushButton_7_clicked() { step(ui->dbspeed, +100); }
void useradv_dlg::on_pushButton_5_clicked() { step(ui->dbran, -10); }
void useradv_dlg::on_pushButton_6_clicked() { step(ui->dbran, +10); }
void useradv_dlg::on_pushButton_11_clicked() { step(ui->rbspeed, -500); }
void useradv_dlg::on_pushButton_8_clicked() { step(ui->rbspeed, +500); }
void useradv_dlg::on_pushButton_10_clicked() { step(ui->rbran, -1); }
void useradv_dlg::on_pushButton_9_clicked() { step(ui->rbran, +1); }
void useradv_dlg::on_pushButton_15_clicked() { step(ui->WheelSen, -1); }
void useradv_dlg::on_pushButton_12_clicked() { step(ui->WheelSen, +1); }

// The frame gets only what the file holds, so the two never part.
bool useradv_dlg::apply() {
  if (!Set_Data()) return false;
  SendSettingData();
  return true;
}

void useradv_dlg::on_applybtn_clicked() { apply(); }

// A failed store keeps the dialog open with the user's choice.
void useradv_dlg::on_okbtn_clicked() {
  if (apply()) close();
}

void useradv_dlg::on_canbtn_clicked() { close(); }

// Shown only; nothing is stored or sent until Apply.
void useradv_dlg::on_resbtn_clicked() {
  SettingData = kDefaultButtonValues;
  Data2Setting();
}

// C on the double-click tolerance slider opens the tools dialog of the
// owner. No key goes on to the standard dialog handling, so Escape does not
// close this dialog.
void useradv_dlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_C && ui->dbran->hasFocus() && parentWidget()) {
    if (auto* dlg = parentWidget()->findChild<advset_dlg*>()) dlg->show();
  }
}

// Unapplied changes, a Default press included, are dropped.
void useradv_dlg::hideEvent(QHideEvent* event) {
  Get_Data();
  QDialog::hideEvent(event);
}
