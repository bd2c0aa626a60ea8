// The program's version and the linked frame's identity, rebuilt from the
// global identity record every time the dialog is shown.
#pragma once

#include <QDialog>

namespace Ui {
class Version_Dlg;
}

class Version_Dlg : public QDialog {
  Q_OBJECT

 public:
  explicit Version_Dlg(QWidget* parent = nullptr);
  ~Version_Dlg() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setStringFont();

  Ui::Version_Dlg* ui;
};
