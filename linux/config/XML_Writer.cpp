#include "XML_Writer.h"

#include <QIODevice>

xml_writer::xml_writer() = default;

bool xml_writer::write(QIODevice* device, XML_DATA Xml_Data_) {
  setDevice(device);
  Xml_Data = Xml_Data_;
  setAutoFormatting(true);
  setAutoFormattingIndent(4);
  writeStartDocument();
  write_data();
  writeEndDocument();
  const bool ok = !hasError();
  setDevice(nullptr);
  return ok;
}

void xml_writer::writeInt(const QString& name, long value) {
  writeTextElement(name, QString::number(value, 10));
}

void xml_writer::write_data() {
  writeStartElement(QStringLiteral("data"));
  write_easysetting();
  write_setting();
  write_smoothing();
  write_connect();
  writeEndElement();
}

void xml_writer::write_easysetting() {
  const EASYSETTING_DATA& d = Xml_Data.EasySettingData;
  writeStartElement(QStringLiteral("easysetting"));
  writeTextElement(QStringLiteral("ENVIRONMENT"), d.Environment);
  writeTextElement(QStringLiteral("USE"), d.Use);
  writeEndElement();
}

void xml_writer::write_setting() {
  const SETTING_DATA& d = Xml_Data.SettingData;
  writeStartElement(QStringLiteral("setting"));
  writeInt(QStringLiteral("ALL_EN"), d.all_en);
  writeInt(QStringLiteral("RB_EN"), d.rb_en);
  writeInt(QStringLiteral("RB_DURATION"), d.rb_duration);
  writeInt(QStringLiteral("RB_RAN"), d.rb_ran);
  writeInt(QStringLiteral("DB_SPEED"), d.db_speed);
  writeInt(QStringLiteral("DB_RAN"), d.db_ran);
  writeInt(QStringLiteral("WHEEL_EN"), d.wheel_en);
  writeInt(QStringLiteral("WHEEL_SEN"), d.wheel_sen);
  writeEndElement();
}

void xml_writer::write_smoothing() {
  const SMOOTHING_DATA& d = Xml_Data.SmoothingData;
  writeStartElement(QStringLiteral("smoothing"));
  writeInt(QStringLiteral("SMO_EN"), d.smo_en);
  writeInt(QStringLiteral("SMO_LV"), d.smo_lv);
  writeEndElement();
}

// FLOWCONTROL comes before PARITY and STOPBITS in the file, unlike the record.
void xml_writer::write_connect() {
  const CONNECT_DATA& d = Xml_Data.ConnectData;
  const PortSettings& p = d.uartsetting;
  writeStartElement(QStringLiteral("connect"));
  writeInt(QStringLiteral("CONNECT"), d.connect);
  writeInt(QStringLiteral("TUIO_EN"), d.TUIO_en);
  writeInt(QStringLiteral("OS_EN"), d.OS_en);
  writeTextElement(QStringLiteral("UARTPORT"), d.uartport);
  writeInt(QStringLiteral("BAUDRATE"), p.BaudRate);
  writeInt(QStringLiteral("DATABITS"), p.DataBits);
  writeInt(QStringLiteral("FLOWCONTROL"), p.FlowControl);
  writeInt(QStringLiteral("PARITY"), p.Parity);
  writeInt(QStringLiteral("STOPBITS"), p.StopBits);
  writeInt(QStringLiteral("TIMEOUT"), p.Timeout_Millisec);
  writeEndElement();
}
