/*
 * Builds the two save-failure messages and shows them in modal warning boxes. The plain one only
 * informs. The offer version asks whether to run the unsaved values for this session, and only an
 * explicit press of its apply button counts as yes. An empty reason is shown as "unknown error".
 */
#include "save_failure.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QString why(const QString& reason) { return reason.isEmpty() ? QStringLiteral("unknown error") : reason; }

}  // namespace

QString saveFailedText(const QString& file, const QString& reason) {
  return QStringLiteral("The settings could not be saved to %1: %2.\n\n"
                        "Nothing was sent to the touch frame; it keeps the settings the file holds.")
      .arg(file, why(reason));
}

void tellSaveFailed(QWidget* parent, const QString& file, const QString& reason) {
  QMessageBox::warning(parent, QStringLiteral("Tessaron"), saveFailedText(file, reason));
}

QString saveFailedOfferText(const QString& file, const QString& reason) {
  return QStringLiteral("The settings could not be saved to %1: %2.\n\n"
                        "Apply them to the touch frame anyway, for as long as Tessaron runs? "
                        "The settings file stays as it is.")
      .arg(file, why(reason));
}

bool offerSessionApply(QWidget* parent, const QString& file, const QString& reason) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessaron"), saveFailedOfferText(file, reason),
                  QMessageBox::NoButton, parent);
  // Object names let the box and its button be found by name.
  box.setObjectName(QStringLiteral("saveFailedBox"));
  QPushButton* apply = box.addButton(QStringLiteral("Apply for this session"), QMessageBox::AcceptRole);
  apply->setObjectName(QStringLiteral("sessionApplyButton"));
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  // Cancel is both the default and the escape button, so Enter, Esc or closing the box all return
  // false.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == apply;
}
