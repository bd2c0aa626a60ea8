// Usage and environment presets: two texts kept in the easy-setting section
// of the settings file. Also the way to the advanced user settings.
#pragma once

#include <QDialog>
#include <QMutex>

#include "vlmutil.h"
#include "xml_class.h"

namespace Ui {
class Setting_dlg;
}

class Setting_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit Setting_dlg(QWidget* parent = nullptr);
  ~Setting_dlg() override;

  void Get_Data();
  void Data2Easysetting();
  void Easysetting2Data();
  // False when the file could not be written (the user has been told).
  bool Easyset_Data();
  void SendSettingData();

 signals:
  void Write03(UCHAR*);

 public slots:
  void DoRecv03(UCHAR*);
  void OnUSBConnect();

 private slots:
  void on_Indoorbtn_clicked();
  void on_Rainbtn_clicked();
  void on_Sunshinebtn_clicked();
  void on_Shockbtn_clicked();
  void on_Operatebtn_clicked();
  void on_Writebtn_clicked();
  void on_Percussionbtn_clicked();
  void on_Multipointbtn_clicked();
  void on_applybtn_clicked();
  void on_okbtn_clicked();
  void on_canbtn_clicked();
  void on_AdvBtn_clicked();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void setStringFont();

  Ui::Setting_dlg* ui;
  EASYSETTING_DATA EasysettingData;
  XML_CLASS xmlclass;
  QMutex mutex;
  UCHAR RecvBuf03[64];
};
