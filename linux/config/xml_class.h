// The settings store: each dialog that uses the settings file owns one.
// Every operation re-reads the whole file first; every write is a
// read-modify-write of the whole file that replaces one section only.
#pragma once

#include <QString>
#include <functional>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "settings_fields.h"
#include "xml_data.h"

class XML_CLASS {
 public:
  XML_CLASS();

  EASYSETTING_DATA read_easysetting();
  SETTING_DATA read_setting();
  SMOOTHING_DATA read_smoothing();

  // Each returns false when the file could not be replaced; the file on disk
  // is then exactly what it was before, and lastError() says why.
  bool write_easysetting(EASYSETTING_DATA EasysettingData_);
  bool write_setting(SETTING_DATA SettingData_);
  bool write_smoothing(SMOOTHING_DATA SmoothingData_);

  // Rotation that follows the display (off in a file without it).
  FOLLOW_DATA read_follow();
  bool write_follow(FOLLOW_DATA FollowData_);

  void set_XmlData_default();

  // Why the last write failed; empty after a write that went through.
  QString lastError() const { return LastError; }

  // The home directory followed by "/.config/ForTessaron"; empty when the
  // account has no home directory.
  static QString fileName();
  // Where a settings file that cannot be read whole is kept before the first
  // write replaces it: one copy, never replaced by a later one.
  static QString keptCopyName();

  // Receives the one message about a settings file that cannot be read
  // (each damaged version of the file is reported once per process, whatever
  // store finds it). The message always goes to stderr as well.
  // Removes the temporary files that saves killed part-way left beside the
  // settings file (stale ones only, and only the program's own), once per
  // start of the running instance; says on stderr what went.
  static void removeStaleTemporaries();

  using NoticeHandler = std::function<void(const QString& message)>;
  static void setNoticeHandler(NoticeHandler handler);

 private:
  // Reads the file into XmlData, creating it with the defaults when it does
  // not exist. False when nothing could be read.
  bool read_file();
  // Replaces the file with a document made from XmlData, atomically.
  bool write_file();
  // A section operation: re-read the file, then hand out the section's copy
  // or replace the section and write the whole file.
  template <typename Record>
  Record read_section(const tessaron::config::Section<Record>& section, Record& copy);
  template <typename Record>
  bool write_section(const tessaron::config::Section<Record>& section, const Record& value);
  // A file that exists but cannot be read whole: keep it beside, tell once.
  // parsed: some of its values were read (false: none, it was not parsed).
  void keep_unreadable(const QString& path, const QString& identity, const QString& reason, bool parsed);

  // Set by a read that found a file which must not be written over (not a
  // regular file, no copy of an unreadable one, no home): why.
  QString WriteRefusal;
  QString LastError;

  xml_writer xmlWriter;
  xml_reader xmlReader;
  XML_DATA XmlData;
  EASYSETTING_DATA EasysettingData;
  SETTING_DATA SettingData;
  SMOOTHING_DATA SmoothingData;
  CONNECT_DATA ConnectData;
  FOLLOW_DATA FollowData;
};
