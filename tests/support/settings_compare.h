// Comparison and printing of the settings records for test expectations.
#pragma once

#include <ostream>

#include "xml_data.h"

// Each equality compares field by field, so tests can use EXPECT_EQ on whole records. XML_DATA
// equality is built from these member operators.
inline bool operator==(const EASYSETTING_DATA& a, const EASYSETTING_DATA& b) {
  return a.Environment == b.Environment && a.Use == b.Use;
}
inline bool operator==(const SETTING_DATA& a, const SETTING_DATA& b) {
  return a.all_en == b.all_en && a.rb_en == b.rb_en && a.rb_duration == b.rb_duration && a.rb_ran == b.rb_ran &&
         a.db_speed == b.db_speed && a.db_ran == b.db_ran && a.wheel_en == b.wheel_en && a.wheel_sen == b.wheel_sen;
}
inline bool operator==(const SMOOTHING_DATA& a, const SMOOTHING_DATA& b) {
  return a.smo_en == b.smo_en && a.smo_lv == b.smo_lv;
}
inline bool operator==(const CONNECT_DATA& a, const CONNECT_DATA& b) {
  // Besides the connect flags and port name, the uart PortSettings are compared member by member,
  // from BaudRate to Timeout_Millisec.
  const PortSettings &p = a.uartsetting, &q = b.uartsetting;
  return a.connect == b.connect && a.TUIO_en == b.TUIO_en && a.OS_en == b.OS_en && a.uartport == b.uartport &&
         p.BaudRate == q.BaudRate && p.DataBits == q.DataBits && p.Parity == q.Parity && p.StopBits == q.StopBits &&
         p.FlowControl == q.FlowControl && p.Timeout_Millisec == q.Timeout_Millisec;
}
inline bool operator==(const FOLLOW_DATA& a, const FOLLOW_DATA& b) {
  return a.follow_en == b.follow_en && a.screen == b.screen;
}
inline bool operator==(const XML_DATA& a, const XML_DATA& b) {
  return a.EasySettingData == b.EasySettingData && a.SettingData == b.SettingData &&
         a.SmoothingData == b.SmoothingData && a.ConnectData == b.ConnectData && a.FollowData == b.FollowData;
}

// These printers let GoogleTest show a record's fields when an expectation fails.
inline std::ostream& operator<<(std::ostream& os, const SETTING_DATA& d) {
  return os << "{" << d.all_en << "," << d.rb_en << "," << d.rb_duration << "," << d.rb_ran << "," << d.db_speed
            << "," << d.db_ran << "," << d.wheel_en << "," << d.wheel_sen << "}";
}
inline std::ostream& operator<<(std::ostream& os, const SMOOTHING_DATA& d) {
  return os << "{" << d.smo_en << "," << d.smo_lv << "}";
}
inline std::ostream& operator<<(std::ostream& os, const FOLLOW_DATA& d) {
  // The screen is a QString, so it is converted with toStdString for the stream.
  return os << "{" << d.follow_en << "," << d.screen.toStdString() << "}";
}
inline std::ostream& operator<<(std::ostream& os, const XML_DATA& d) {
  // Only the easy settings, the setting and smoothing records and the uart port are printed. Two
  // records that differ in connect flags, port settings or follow data can therefore print the
  // same.
  return os << "{" << d.EasySettingData.Environment.toStdString() << "," << d.EasySettingData.Use.toStdString()
            << "," << d.SettingData << "," << d.SmoothingData << "," << d.ConnectData.uartport.toStdString() << "}";
}
