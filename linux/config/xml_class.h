// The settings store: each dialog that uses the settings file owns one.
// Every operation re-reads the whole file first; every write is a
// read-modify-write of the whole file that replaces one section only.
#pragma once

#include <QString>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "xml_data.h"

class XML_CLASS {
 public:
  XML_CLASS();

  EASYSETTING_DATA read_easysetting();
  SETTING_DATA read_setting();
  SMOOTHING_DATA read_smoothing();

  // Each returns false when the file could not be replaced; the file on disk
  // is then exactly what it was before.
  bool write_easysetting(EASYSETTING_DATA EasysettingData_);
  bool write_setting(SETTING_DATA SettingData_);
  bool write_smoothing(SMOOTHING_DATA SmoothingData_);

  void set_XmlData_default();

  // Why the last write failed, in the words of the system ("" after a write
  // that succeeded).
  QString lastError() const { return lastError_; }

  // The home directory followed by "/.config/ForTessaron".
  static QString fileName();

 private:
  // Reads the file into XmlData, creating it with the defaults when it does
  // not exist. False when nothing could be read.
  bool read_file();
  // Replaces the file with a document made from XmlData, atomically.
  bool write_file();

  xml_writer xmlWriter;
  xml_reader xmlReader;
  XML_DATA XmlData;
  EASYSETTING_DATA EasysettingData;
  SETTING_DATA SettingData;
  SMOOTHING_DATA SmoothingData;
  CONNECT_DATA ConnectData;
  QString lastError_;
};
