#include "named_face.h"

#include <QFontDatabase>
#include <QStringList>

QFont namedFace(QFont font) {
  const QString named = font.family();
  // Only a face that is really installed counts: the desktop's substitutes
  // for a missing one are what this keeps away.
  if (named.isEmpty() || QFontDatabase::families().contains(named, Qt::CaseInsensitive)) return font;
  font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return font;
}
