#include "useradv_dlg.h"

#include <QKeyEvent>
#include <QMutexLocker>

#include "advset_dlg.h"
#include "tessaron/protocol/codec.h"
#include "save_failure.h"
#include "touch_settings.h"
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
  // The sliders take the ranges the command line checks against too.
  for (const Binding& b : bindings()) {
    if (!b.slider) continue;
    for (const auto& rule : tessaron::config::touchSettingRules())
      if (rule.member == b.member) b.slider->setRange(rule.min, rule.max);
  }
}

useradv_dlg::~useradv_dlg() { delete ui; }

// The controls show what the frame runs: the file's values, or the ones
// applied for this session when they could not be stored.
void useradv_dlg::Get_Data() {
  SettingData = session_.inForce(xmlclass.read_setting());
  Data2Setting();
}

// Which control shows which value of the setting section, in the record's
// order; Data2Setting and Setting2Data both walk this, so a value is bound
// in one place. The wheel slider runs the other way: its maximum is the
// highest sensitivity, which the frame calls 1.
std::vector<useradv_dlg::Binding> useradv_dlg::bindings() const {
  return {
      {&SETTING_DATA::all_en, ui->checkBox, nullptr, false},
      {&SETTING_DATA::rb_en, ui->checkBox_2, nullptr, false},
      {&SETTING_DATA::rb_duration, nullptr, ui->rbspeed, false},
      {&SETTING_DATA::rb_ran, nullptr, ui->rbran, false},
      {&SETTING_DATA::db_speed, nullptr, ui->dbspeed, false},
      {&SETTING_DATA::db_ran, nullptr, ui->dbran, false},
      {&SETTING_DATA::wheel_en, ui->WheelEn, nullptr, false},
      {&SETTING_DATA::wheel_sen, nullptr, ui->WheelSen, true},
  };
}

void useradv_dlg::Data2Setting() {
  for (const Binding& b : bindings()) {
    const int value = SettingData.*b.member;
    if (b.box)
      b.box->setChecked(value != 0);
    else
      b.slider->setValue(b.reversed ? b.slider->minimum() + b.slider->maximum() - value : value);
  }
}

void useradv_dlg::Setting2Data() {
  for (const Binding& b : bindings()) {
    int& value = SettingData.*b.member;
    if (b.box)
      value = b.box->isChecked() ? 1 : 0;
    else
      value = b.reversed ? b.slider->minimum() + b.slider->maximum() - b.slider->value() : b.slider->value();
  }
}

bool useradv_dlg::Set_Data() {
  Setting2Data();
  if (!xmlclass.write_setting(SettingData)) return false;
  session_.stored();
  return true;
}

void useradv_dlg::SendSettingData() {
  emit Write03(WireReport(tessaron::proto::encodeTouchSettings(tessaron::config::touchSettingsOf(SettingData))).data());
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

// The frame gets what the file holds. When the file cannot take the values
// (a read-only home, a kiosk) the user is told every time and may still
// apply them for this session: the file stays as it was.
bool useradv_dlg::apply() {
  if (!Set_Data()) {
    if (!offerSessionApply(this, XML_CLASS::fileName(), xmlclass.lastError())) return false;
    session_.hold(SettingData);
  }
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
