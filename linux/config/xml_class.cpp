#include "xml_class.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

XML_DATA xmlDataDefaults() {
  XML_DATA d;
  d.EasySettingData.Environment = QStringLiteral("Indoor");
  d.EasySettingData.Use = QStringLiteral("Write");
  d.SettingData = SETTING_DATA{1, 1, 1500, 3, 600, 30, 1, 2};
  d.SmoothingData = SMOOTHING_DATA{1, 5};
  d.ConnectData.connect = 1;
  d.ConnectData.TUIO_en = 0;
  d.ConnectData.OS_en = 1;
  d.ConnectData.uartport = QStringLiteral("COM1");
  d.ConnectData.uartsetting.BaudRate = BAUD9600;
  d.ConnectData.uartsetting.DataBits = DATA_8;
  d.ConnectData.uartsetting.Parity = PAR_NONE;
  d.ConnectData.uartsetting.StopBits = STOP_1;
  d.ConnectData.uartsetting.FlowControl = FLOW_OFF;
  d.ConnectData.uartsetting.Timeout_Millisec = 500;
  return d;
}

// A store that has read nothing yet holds the defaults, so a missing, empty
// or broken file never turns into all-zero touch settings.
XML_CLASS::XML_CLASS() : XmlData(xmlDataDefaults()) {}

QString XML_CLASS::fileName() { return QDir::homePath() + QStringLiteral("/.config/ForTessaron"); }

void XML_CLASS::set_XmlData_default() { XmlData = xmlDataDefaults(); }

bool XML_CLASS::read_file() {
  const QString path = fileName();
  if (!QFile::exists(path)) {
    set_XmlData_default();
    write_file();
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  XmlData = xmlReader.read(&file);
  file.close();
  return true;
}

bool XML_CLASS::write_file() {
  const QString path = fileName();
  // The file sits directly in ~/.config; only that directory is made, and
  // only inside a home directory that exists.
  QDir(QDir::homePath()).mkdir(QStringLiteral(".config"));
  // The document goes to a temporary file that replaces the old one only
  // once it is complete, so a failed write leaves the old file as it was.
  lastError_.clear();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    lastError_ = file.errorString();
    return false;
  }
  // commit() alone does not notice a failure of the final flush (it would
  // rename a cut file over the old one), so flush and check first.
  if (!xmlWriter.write(&file, XmlData) || !file.flush() || file.error() != QFileDevice::NoError) {
    lastError_ = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    lastError_ = file.errorString();
    return false;
  }
  return true;
}

EASYSETTING_DATA XML_CLASS::read_easysetting() {
  read_file();
  EasysettingData = XmlData.EasySettingData;
  return EasysettingData;
}

SETTING_DATA XML_CLASS::read_setting() {
  read_file();
  SettingData = XmlData.SettingData;
  return SettingData;
}

SMOOTHING_DATA XML_CLASS::read_smoothing() {
  read_file();
  SmoothingData = XmlData.SmoothingData;
  return SmoothingData;
}

bool XML_CLASS::write_easysetting(EASYSETTING_DATA EasysettingData_) {
  read_file();
  XmlData.EasySettingData = EasysettingData_;
  return write_file();
}

bool XML_CLASS::write_setting(SETTING_DATA SettingData_) {
  read_file();
  XmlData.SettingData = SettingData_;
  return write_file();
}

bool XML_CLASS::write_smoothing(SMOOTHING_DATA SmoothingData_) {
  read_file();
  XmlData.SmoothingData = SmoothingData_;
  return write_file();
}
