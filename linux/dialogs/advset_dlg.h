// The advanced tools launcher, reached by a key in the advanced user
// settings; it opens the light diagnostics screen.
#pragma once

#include <QDialog>

#include "vlmutil.h"

namespace Ui {
class advset_dlg;
}

class advset_dlg : public QDialog {
  Q_OBJECT

 public:
  explicit advset_dlg(QWidget* parent = nullptr);
  ~advset_dlg() override;

 signals:
  void Write03(UCHAR*);

 public slots:
  void DoRecv03(UCHAR*);

 private slots:
  void on_testbtn_2_clicked();
  void on_canbtn_clicked();

 private:
  Ui::advset_dlg* ui;
};
