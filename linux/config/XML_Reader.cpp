#include "XML_Reader.h"

#include <QBuffer>
#include <QIODevice>

#include "settings_file.h"

xml_reader::xml_reader() : XmlData(xmlDataDefaults()) {}

XML_DATA xml_reader::read(QIODevice* device) {
  setDevice(device);
  while (!atEnd()) {
    readNext();
    if (isStartElement() && name() == QLatin1String("data")) read_data();
  }
  return XmlData;
}

bool xml_reader::readWhole(const QByteArray& bytes, QString* reason) {
  QByteArray text = bytes;
  QBuffer buffer(&text);
  buffer.open(QIODevice::ReadOnly);
  read(&buffer);
  const bool whole = !hasError() || text.trimmed().isEmpty();
  if (!whole && reason) *reason = QStringLiteral("%1 at line %2").arg(errorString()).arg(lineNumber());
  if (!whole) {
    // The stream reader refuses a whole buffer for one bad byte before it
    // hands out any element, so read again up to that byte.
    const qsizetype valid = tessaron::config::validUtf8Prefix(text);
    if (valid < text.size()) {
      QByteArray prefix = text.left(valid);
      QBuffer before(&prefix);
      before.open(QIODevice::ReadOnly);
      read(&before);
      if (reason) *reason = QStringLiteral("a byte that is not UTF-8 at offset %1").arg(valid);
    }
  }
  // Give back what the parser held; a big document would otherwise keep
  // its buffers alive for the life of the store.
  clear();
  return whole;
}

// A value counts only when its element ends cleanly: where the document
// breaks off inside an element, that value keeps what it held.
template <typename Record>
void xml_reader::read_section(const tessaron::config::Section<Record>& section) {
  Record& d = XmlData.*section.record;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String(section.element)) break;
    if (!isStartElement()) continue;
    for (const tessaron::config::Field<Record>& field : section) {
      if (name() != QLatin1String(field.element)) continue;
      const QString text = readElementText();
      if (!hasError()) field.take(d, text);
      break;
    }
  }
}

void xml_reader::read_data() {
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("data")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("easysetting"))
      read_easysetting();
    else if (name() == QLatin1String("setting"))
      read_setting();
    else if (name() == QLatin1String("smoothing"))
      read_smoothing();
    else if (name() == QLatin1String("connect"))
      read_connect();
  }
}

void xml_reader::read_easysetting() { read_section(tessaron::config::kEasysettingSection); }
void xml_reader::read_setting() { read_section(tessaron::config::kSettingSection); }
void xml_reader::read_smoothing() { read_section(tessaron::config::kSmoothingSection); }
void xml_reader::read_connect() { read_section(tessaron::config::kConnectSection); }
