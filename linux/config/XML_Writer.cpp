/*
 * Writes an XML_DATA record as a settings document. write copies the record, binds the device and
 * wraps write_data between the document's start and end. write_data opens the root data element
 * and calls write_section for each section, which writes one text element per table row, so
 * element names and their order come from the field tables.
 */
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
  // The device is detached after the error check, so the writer keeps no pointer to a device the
  // caller may close.
  setDevice(nullptr);
  return ok;
}

template <typename Record>
void xml_writer::write_section(const tessaron::config::Section<Record>& section) {
  const Record& d = Xml_Data.*section.record;
  writeStartElement(QLatin1String(section.element));
  for (const tessaron::config::Field<Record>& field : section)
    writeTextElement(QLatin1String(field.element), field.text(d));
  writeEndElement();
}

void xml_writer::write_data() {
  writeStartElement(QStringLiteral("data"));
  write_easysetting();
  write_setting();
  write_smoothing();
  write_connect();
  // Readers that do not know it pass it over.
  if (Xml_Data.FollowData.follow_en != 0) write_section(tessaron::config::kFollowSection);
  writeEndElement();
}

void xml_writer::write_easysetting() { write_section(tessaron::config::kEasysettingSection); }
void xml_writer::write_setting() { write_section(tessaron::config::kSettingSection); }
void xml_writer::write_smoothing() { write_section(tessaron::config::kSmoothingSection); }
void xml_writer::write_connect() { write_section(tessaron::config::kConnectSection); }
