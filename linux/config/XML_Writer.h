// Writes a whole settings document from a record: root `data`, the four
// sections in a fixed order, one element per line, four-space indents.
#pragma once

#include <QXmlStreamWriter>

#include "settings_fields.h"
#include "xml_data.h"

class QIODevice;

class xml_writer : public QXmlStreamWriter {
 public:
  xml_writer();

  // False when the device reported a write error.
  bool write(QIODevice* device, XML_DATA Xml_Data_);

 private:
  void write_data();
  void write_easysetting();
  void write_setting();
  void write_smoothing();
  void write_connect();

  // Writes one section's values from its part of the record, by its table.
  template <typename Record>
  void write_section(const tessaron::config::Section<Record>& section);

  XML_DATA Xml_Data;
};
