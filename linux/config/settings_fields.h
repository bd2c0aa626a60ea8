// The settings file's values, one table per section: each value's element
// name, where it lives in the section's record, and its default, in the
// file's order. The reader, the writer, the defaults and the store's section
// copies all walk these tables, so a new value is one row here (and one
// member of its record).
#pragma once

#include <QString>
#include <cstddef>
#include <type_traits>

#include "xml_data.h"

namespace tessaron::config {

// The value as the file writes it: texts as they are, numbers in decimal.
inline QString valueText(const QString& value) { return value; }
template <typename Number>
QString valueText(Number value) {
  static_assert(std::is_integral_v<Number> || std::is_enum_v<Number>);
  return QString::number(static_cast<long>(value), 10);
}

// A text read from the file stored into a value: a text as it is, a number
// from decimal (a text that is not one gives 0), an enumeration by its number.
inline void takeText(QString& into, const QString& text) { into = text; }
inline void takeText(int& into, const QString& text) { into = text.toInt(nullptr, 10); }
inline void takeText(long& into, const QString& text) { into = text.toLong(nullptr, 10); }
template <typename Enum>
std::enable_if_t<std::is_enum_v<Enum>> takeText(Enum& into, const QString& text) {
  into = Enum(text.toInt(nullptr, 10));
}

template <typename Record>
struct Field {
  const char* element;
  QString (*text)(const Record&);
  void (*take)(Record&, const QString& text);
  void (*setDefault)(Record&);
};

template <typename Record>
struct Section {
  const char* element;
  Record XML_DATA::*record;
  const Field<Record>* fields;
  std::size_t count;

  const Field<Record>* begin() const { return fields; }
  const Field<Record>* end() const { return fields + count; }
};

extern const Section<EASYSETTING_DATA> kEasysettingSection;
extern const Section<SETTING_DATA> kSettingSection;
extern const Section<SMOOTHING_DATA> kSmoothingSection;
extern const Section<CONNECT_DATA> kConnectSection;
// After the four, and only while it is on (xml_data.h): not among them.
extern const Section<FOLLOW_DATA> kFollowSection;

// Calls visit(section) for the four sections, in the file's order.
template <typename Visit>
void forEachSection(Visit&& visit) {
  visit(kEasysettingSection);
  visit(kSettingSection);
  visit(kSmoothingSection);
  visit(kConnectSection);
}

}  // namespace tessaron::config
