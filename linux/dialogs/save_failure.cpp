#include "save_failure.h"

#include <QMessageBox>

QString saveFailedText(const QString& file, const QString& reason) {
  const QString why = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
  return QStringLiteral("The settings could not be saved to %1: %2.\n\n"
                        "Nothing was sent to the touch frame; it keeps the settings the file holds.")
      .arg(file, why);
}

void tellSaveFailed(QWidget* parent, const QString& file, const QString& reason) {
  QMessageBox::warning(parent, QStringLiteral("Tessaron"), saveFailedText(file, reason));
}
