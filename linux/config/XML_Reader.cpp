#include "XML_Reader.h"

#include <QIODevice>

xml_reader::xml_reader() : XmlData(xmlDataDefaults()) {}

XML_DATA xml_reader::read(QIODevice* device) {
  setDevice(device);
  while (!atEnd()) {
    readNext();
    if (isStartElement() && name() == QLatin1String("data")) read_data();
  }
  return XmlData;
}

int xml_reader::readInt() {
  // toInt leaves 0 when the text is not a decimal number.
  return readElementText().toInt(nullptr, 10);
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
      d.Environment = readElementText();
    else if (name() == QLatin1String("USE"))
      d.Use = readElementText();
  }
}

void xml_reader::read_setting() {
  SETTING_DATA& d = XmlData.SettingData;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("setting")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("ALL_EN"))
      d.all_en = readInt();
    else if (name() == QLatin1String("RB_EN"))
      d.rb_en = readInt();
    else if (name() == QLatin1String("RB_DURATION"))
      d.rb_duration = readInt();
    else if (name() == QLatin1String("RB_RAN"))
      d.rb_ran = readInt();
    else if (name() == QLatin1String("DB_SPEED"))
      d.db_speed = readInt();
    else if (name() == QLatin1String("DB_RAN"))
      d.db_ran = readInt();
    else if (name() == QLatin1String("WHEEL_EN"))
      d.wheel_en = readInt();
    else if (name() == QLatin1String("WHEEL_SEN"))
      d.wheel_sen = readInt();
  }
}

void xml_reader::read_smoothing() {
  SMOOTHING_DATA& d = XmlData.SmoothingData;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("smoothing")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("SMO_EN"))
      d.smo_en = readInt();
    else if (name() == QLatin1String("SMO_LV"))
      d.smo_lv = readInt();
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
      d.connect = readInt();
    else if (name() == QLatin1String("TUIO_EN"))
      d.TUIO_en = readInt();
    else if (name() == QLatin1String("OS_EN"))
      d.OS_en = readInt();
    else if (name() == QLatin1String("UARTPORT"))
      d.uartport = readElementText();
    else if (name() == QLatin1String("BAUDRATE"))
      p.BaudRate = BaudRateType(readInt());
    else if (name() == QLatin1String("DATABITS"))
      p.DataBits = DataBitsType(readInt());
    else if (name() == QLatin1String("FLOWCONTROL"))
      p.FlowControl = FlowType(readInt());
    else if (name() == QLatin1String("PARITY"))
      p.Parity = ParityType(readInt());
    else if (name() == QLatin1String("STOPBITS"))
      p.StopBits = StopBitsType(readInt());
    else if (name() == QLatin1String("TIMEOUT"))
      p.Timeout_Millisec = readElementText().toLong(nullptr, 10);
  }
}
