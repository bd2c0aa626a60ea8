#include "XML_Reader.h"

#include <QBuffer>
#include <QIODevice>

#include <cctype>

#include "settings_file.h"

xml_reader::xml_reader() : XmlData(xmlDataDefaults()) {}

XML_DATA xml_reader::read(QIODevice* device) {
  setDevice(device);
  // Unlike the four sections, the follow choice does not outlive a document
  // that lacks it: no section means off.
  XmlData.FollowData = FOLLOW_DATA();
  while (!atEnd()) {
    readNext();
    if (isStartElement() && name() == QLatin1String("data")) read_data();
  }
  return XmlData;
}

namespace {

// Marks where a byte or a character was mended before parsing; a value that
// holds it was damaged and takes its default.
constexpr char16_t kDamaged = 0xFFFD;
const char kDamagedUtf8[] = "\xEF\xBF\xBD";

// Dropping a broken line costs one parse of the file: enough for any damage
// a hand edit or a bad sector leaves, bounded for a file made of nothing else.
// The parses together stay within a few MiB, so even the largest file read
// (1 MiB) costs a handful of parses.
constexpr int kMaxDroppedLines = 64;
constexpr qsizetype kResumeBudget = 4 * 1024 * 1024;

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
bool isNameChar(char c) {
  return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// The length of a reference that starts at text[at] ('&'): one of the five
// predefined entities or a character reference; 0 when it is none (a stray
// ampersand, which no parser takes).
qsizetype referenceLength(const QByteArray& text, qsizetype at) {
  const qsizetype n = text.size();
  qsizetype i = at + 1;
  if (i < n && text[i] == '#') {
    ++i;
    const bool hex = i < n && text[i] == 'x';
    if (hex) ++i;
    const qsizetype digits = i;
    while (i < n && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : std::isdigit(static_cast<unsigned char>(text[i]))))
      ++i;
    if (i == digits || i >= n || text[i] != ';' || i - digits > 8) return 0;
    bool ok = false;
    const uint code = text.mid(digits, i - digits).toUInt(&ok, hex ? 16 : 10);
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return ok && allowed ? i + 1 - at : 0;
  }
  if (i >= n || !isNameStart(text[i])) return 0;
  const qsizetype name = i;
  while (i < n && isNameChar(text[i])) ++i;
  if (i >= n || text[i] != ';') return 0;
  static const char* const kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
  const QByteArray word = text.mid(name, i - name);
  for (const char* known : kPredefined)
    if (word == known) return i + 1 - at;
  return 0;
}

// The text with each byte that is not UTF-8, each control character XML
// forbids and each stray '&' replaced by the damage mark; where the first
// one was, in firstFault.
QByteArray mended(const QByteArray& text, QString* firstFault) {
  QByteArray out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto fault = [&](const QString& what) {
    if (firstFault->isEmpty()) *firstFault = what;
    out.append(kDamagedUtf8);
  };
  while (i < n) {
    const qsizetype valid = tessaron::config::validUtf8Prefix(QByteArray::fromRawData(text.constData() + i, n - i));
    for (qsizetype end = i + valid; i < end;) {
      const char c = text[i];
      if (c == '&') {
        const qsizetype ref = referenceLength(text, i);
        if (ref > 0) {
          out.append(text.constData() + i, ref);
          i += ref;
        } else {
          fault(QStringLiteral("a stray '&' at offset %1").arg(i));
          ++i;
        }
        continue;
      }
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        fault(QStringLiteral("a control character at offset %1").arg(i));
      } else {
        out.append(c);
      }
      ++i;
    }
    if (i < n) {
      fault(QStringLiteral("a byte that is not UTF-8 at offset %1").arg(i));
      ++i;
    }
  }
  return out;
}

// The text without its line `line` (counted from 1); unchanged when it has none.
QByteArray withoutLine(const QByteArray& text, qint64 line) {
  qsizetype start = 0;
  for (qint64 l = 1; l < line; ++l) {
    start = text.indexOf('\n', start);
    if (start < 0) return text;
    ++start;
  }
  const qsizetype end = text.indexOf('\n', start);
  QByteArray out = text.left(start);
  if (end >= 0) out += text.mid(end + 1);
  return out;
}

}  // namespace

bool xml_reader::readWhole(const QByteArray& bytes, QString* reason) {
  auto parse = [this](QByteArray& document) {
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    read(&buffer);
  };
  // A document the parser takes as it is needs no mending (an '&' in a
  // comment or a CDATA section is no damage).
  QByteArray text = bytes;
  parse(text);
  QString fault;
  if (hasError()) {
    text = mended(bytes, &fault);
    parse(text);
  }
  // What the parser still refuses (a broken tag, a cut end, text after the
  // root) costs its line: the values read so far stay, and the next parse
  // takes the elements after it.
  const bool blank = text.trimmed().isEmpty();
  const qsizetype drops = qMin<qsizetype>(kMaxDroppedLines, kResumeBudget / qMax<qsizetype>(1, text.size()));
  for (qsizetype dropped = 0; hasError() && !blank && dropped < drops; ++dropped) {
    if (fault.isEmpty()) fault = QStringLiteral("%1 at line %2").arg(errorString()).arg(lineNumber());
    const QByteArray shorter = withoutLine(text, lineNumber());
    if (shorter.size() == text.size()) break;
    text = shorter;
    parse(text);
  }
  if (hasError() && !blank && fault.isEmpty()) fault = QStringLiteral("%1 at line %2").arg(errorString()).arg(lineNumber());
  const bool whole = fault.isEmpty();
  if (!whole && reason) *reason = fault;
  // Give back what the parser held; a big document would otherwise keep
  // its buffers alive for the life of the store.
  clear();
  return whole;
}

// A value counts only when its element ends cleanly: where the document
// breaks off inside an element, that value keeps what it held.
template <typename Record>
void xml_reader::read_section(const tessaron::config::Section<Record>& section) {
  Record& d = XmlData.*section.record;
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String(section.element)) break;
    if (!isStartElement()) continue;
    for (const tessaron::config::Field<Record>& field : section) {
      if (name() != QLatin1String(field.element)) continue;
      const QString text = readElementText();
      // A value mended before parsing is not what was saved: its default is.
      if (!hasError()) text.contains(QChar(kDamaged)) ? field.setDefault(d) : field.take(d, text);
      break;
    }
  }
}

void xml_reader::read_data() {
  while (!atEnd()) {
    readNext();
    if (isEndElement() && name() == QLatin1String("data")) break;
    if (!isStartElement()) continue;
    if (name() == QLatin1String("easysetting"))
      read_easysetting();
    else if (name() == QLatin1String("setting"))
      read_setting();
    else if (name() == QLatin1String("smoothing"))
      read_smoothing();
    else if (name() == QLatin1String("connect"))
      read_connect();
    else if (name() == QLatin1String(tessaron::config::kFollowSection.element))
      read_section(tessaron::config::kFollowSection);
  }
}

void xml_reader::read_easysetting() { read_section(tessaron::config::kEasysettingSection); }
void xml_reader::read_setting() { read_section(tessaron::config::kSettingSection); }
void xml_reader::read_smoothing() { read_section(tessaron::config::kSmoothingSection); }
void xml_reader::read_connect() { read_section(tessaron::config::kConnectSection); }
