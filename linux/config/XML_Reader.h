// Parses the settings file into the reader's own record. The record persists
// between reads: a value that a later document lacks keeps its earlier value,
// and a fresh reader starts from the defaults.
#pragma once

#include <QXmlStreamReader>

#include "xml_data.h"

class QIODevice;

class xml_reader : public QXmlStreamReader {
 public:
  xml_reader();

  // Reads the whole document; never fails: whatever could be read stands.
  XML_DATA read(QIODevice* device);

 private:
  void read_data();
  void read_easysetting();
  void read_setting();
  void read_smoothing();
  void read_connect();

  // Store the element's text (as a decimal number: a text that is not one
  // gives 0) only when the element ends cleanly.
  void readText(QString& into);
  void readInt(int& into);
  void readLong(long& into);
  template <typename Enum>
  void readEnum(Enum& into) {
    int value = into;
    readInt(value);
    into = Enum(value);
  }

  XML_DATA XmlData;
};
