// Parses the settings file into the reader's own record. The record persists
// between reads: a value that a later document lacks keeps its earlier value,
// and a fresh reader starts from the defaults.
#pragma once

#include <QXmlStreamReader>

#include "settings_fields.h"
#include "xml_data.h"

class QIODevice;

class xml_reader : public QXmlStreamReader {
 public:
  xml_reader();

  // Reads the whole document; never fails: whatever could be read stands.
  XML_DATA read(QIODevice* device);

  // Reads a document held in memory into the record and gives back the
  // parser's buffers. False (with the first fault, in reason) when it cannot
  // be read whole; every value that is intact is still read: bytes that are
  // not UTF-8, stray '&' and forbidden control characters are mended first
  // (a value holding one takes its default), and a line the parser still
  // refuses is left out. An empty or blank document is read whole.
  bool readWhole(const QByteArray& bytes, QString* reason);
  const XML_DATA& record() const { return XmlData; }

 private:
  void read_data();
  void read_easysetting();
  void read_setting();
  void read_smoothing();
  void read_connect();

  // Reads one section's values into its part of the record, by its table.
  template <typename Record>
  void read_section(const tessaron::config::Section<Record>& section);

  XML_DATA XmlData;
};
