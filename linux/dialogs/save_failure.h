// What a settings dialog tells the user when its Apply could not be stored:
// the file, the reason, and that the frame was left as the file says.
#pragma once

#include <QString>

class QWidget;

QString saveFailedText(const QString& file, const QString& reason);
// A warning box over `parent`, waiting until the user closes it.
void tellSaveFailed(QWidget* parent, const QString& file, const QString& reason);
