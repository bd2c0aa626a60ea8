// The settings file as the store reads it: any bytes, through the reader that
// keeps what a damaged file holds.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "XML_Reader.h"
#include "settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  xml_reader reader;
  QString reason;
  const bool whole = reader.readWhole(bytes, &reason);
  if (!whole && reason.isEmpty()) __builtin_trap();  // a fault always says why
  const qsizetype valid = tessaron::config::validUtf8Prefix(bytes);
  if (valid < 0 || valid > bytes.size()) __builtin_trap();
  return 0;
}
