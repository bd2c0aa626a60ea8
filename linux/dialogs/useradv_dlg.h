// Advanced user settings: touch on/off, press-and-hold right button,
// double-click tolerances and wheel. Kept in the setting section of the
// settings file and sent to the frame as the touch-settings command.
#pragma once

#include <QDialog>
#include <QMutex>
#include <vector>

#include "save_failure.h"
#include "vlmutil.h"
#include "xml_class.h"

namespace Ui {
class useradv_dlg;
}

class QAbstractButton;
class QAbstractSlider;

class useradv_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit useradv_dlg(QWidget* parent = nullptr);
  ~useradv_dlg() override;

  void Get_Data();
  void Data2Setting();
  void Setting2Data();
  // False when the file could not be written; the caller tells the user.
  bool Set_Data();
  void SendSettingData();

 signals:
  void Write03(UCHAR*);

 public slots:
  void DoRecv03(UCHAR*);
  void OnUSBConnect();

 private slots:
  void on_pushButton_4_clicked();   // Slow
  void on_pushButton_7_clicked();   // Fast
  void on_pushButton_5_clicked();   // double-click Small
  void on_pushButton_6_clicked();   // double-click Large
  void on_pushButton_11_clicked();  // Short
  void on_pushButton_8_clicked();   // Long
  void on_pushButton_10_clicked();  // right-button Small
  void on_pushButton_9_clicked();   // right-button Large
  void on_pushButton_15_clicked();  // Low
  void on_pushButton_12_clicked();  // High
  void on_applybtn_clicked();
  void on_okbtn_clicked();
  void on_canbtn_clicked();
  void on_resbtn_clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Stores, then sends only what was stored; false when storing failed.
  bool apply();

  // One value of the setting section and the control that shows it: a check
  // box, or a slider (reversed: its maximum shows the value's minimum).
  struct Binding {
    int SETTING_DATA::*member;
    QAbstractButton* box;
    QAbstractSlider* slider;
    bool reversed;
  };
  std::vector<Binding> bindings() const;

  Ui::useradv_dlg* ui;
  SETTING_DATA SettingData;
  XML_CLASS xmlclass;
  SessionChoice<SETTING_DATA> session_;  // applied although the file could not take it
  QMutex mutex;
  UCHAR RecvBuf03[64];
};
