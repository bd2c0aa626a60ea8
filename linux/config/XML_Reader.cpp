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
void xml_reader::readText(QString& into) {
  const QString text = readElementText();
  if (!hasError()) into = text;
}

void xml_reader::readInt(int& into) {
  // toInt leaves 0 when the text is not a decimal number.
  const QString text = readElementText();
  if (!hasError()) into = text.toInt(nullptr, 10);
}

void xml_reader::readLong(long& into) {
  const QString text = readElementText();
  if (!hasError()) into = text.toLong(nullptr, 10);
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

void xml_reader::read_easysetting() {
  EASYSETTING_DATA& d = XmlData.EasySettingData;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("easysetting")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("ENVIRONMENT"))
      readText(d.Environment);
    else if (name() == QLatin1String("USE"))
      readText(d.Use);
  }
}

void xml_reader::read_setting() {
  SETTING_DATA& d = XmlData.SettingData;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("setting")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("ALL_EN"))
      readInt(d.all_en);
    else if (name() == QLatin1String("RB_EN"))
      readInt(d.rb_en);
    else if (name() == QLatin1String("RB_DURATION"))
      readInt(d.rb_duration);
    else if (name() == QLatin1String("RB_RAN"))
      readInt(d.rb_ran);
    else if (name() == QLatin1String("DB_SPEED"))
      readInt(d.db_speed);
    else if (name() == QLatin1String("DB_RAN"))
      readInt(d.db_ran);
    else if (name() == QLatin1String("WHEEL_EN"))
      readInt(d.wheel_en);
    else if (name() == QLatin1String("WHEEL_SEN"))
      readInt(d.wheel_sen);
  }
}

void xml_reader::read_smoothing() {
  SMOOTHING_DATA& d = XmlData.SmoothingData;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("smoothing")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("SMO_EN"))
      readInt(d.smo_en);
    else if (name() == QLatin1String("SMO_LV"))
      readInt(d.smo_lv);
  }
}

void xml_reader::read_connect() {
  CONNECT_DATA& d = XmlData.ConnectData;
  PortSettings& p = d.uartsetting;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("connect")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("CONNECT"))
      readInt(d.connect);
    else if (name() == QLatin1String("TUIO_EN"))
      readInt(d.TUIO_en);
    else if (name() == QLatin1String("OS_EN"))
      readInt(d.OS_en);
    else if (name() == QLatin1String("UARTPORT"))
      readText(d.uartport);
    else if (name() == QLatin1String("BAUDRATE"))
      readEnum(p.BaudRate);
    else if (name() == QLatin1String("DATABITS"))
      readEnum(p.DataBits);
    else if (name() == QLatin1String("FLOWCONTROL"))
      readEnum(p.FlowControl);
    else if (name() == QLatin1String("PARITY"))
      readEnum(p.Parity);
    else if (name() == QLatin1String("STOPBITS"))
      readEnum(p.StopBits);
    else if (name() == QLatin1String("TIMEOUT"))
      readLong(p.Timeout_Millisec);
  }
}
