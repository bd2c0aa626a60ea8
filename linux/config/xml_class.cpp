#include "xml_class.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings_file.h"

XML_DATA xmlDataDefaults() {
  XML_DATA d;
  tessaron::config::forEachSection([&d](const auto& section) {
    for (const auto& field : section) field.setDefault(d.*section.record);
  });
  return d;
}

namespace {

using tessaron::config::FileRead;

XML_CLASS::NoticeHandler& noticeHandler() {
  static XML_CLASS::NoticeHandler handler;
  return handler;
}

// Every store reads the same file, several times: one damage, one message.
void noticeOnce(const QString& key, const QString& message) {
  static QSet<QString> told;
  if (told.contains(key)) return;
  told.insert(key);
  std::fprintf(stderr, "Tessaron: %s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  if (noticeHandler()) noticeHandler()(message);
}

}  // namespace

// A store that has read nothing yet holds the defaults, so a missing, empty
// or broken file never turns into all-zero touch settings.
XML_CLASS::XML_CLASS() : XmlData(xmlDataDefaults()) {}

QString XML_CLASS::fileName() {
  const QString home = tessaron::config::homeDirectory();
  return home.isEmpty() ? QString() : home + QStringLiteral("/.config/ForTessaron");
}

QString XML_CLASS::keptCopyName() {
  const QString name = fileName();
  return name.isEmpty() ? QString() : name + QStringLiteral(".unreadable");
}

void XML_CLASS::removeStaleTemporaries() {
  const QString path = fileName();
  if (path.isEmpty()) return;
  // A save takes milliseconds; a minute leaves any save going on alone.
  constexpr qint64 kStaleAfterSeconds = 60;
  for (const QString& name : tessaron::config::removeSaveLeftovers(path, kStaleAfterSeconds))
    std::fprintf(stderr, "Tessaron: removed %s, left by a save that did not finish\n", name.toLocal8Bit().constData());
}

void XML_CLASS::setNoticeHandler(NoticeHandler handler) { noticeHandler() = std::move(handler); }

void XML_CLASS::set_XmlData_default() { XmlData = xmlDataDefaults(); }

bool XML_CLASS::read_file() {
  using tessaron::config::kMaxSettingsFileSize;
  using tessaron::config::readRegularFile;
  WriteRefusal.clear();
  const QString path = fileName();
  if (path.isEmpty()) {
    WriteRefusal = QStringLiteral("this account has no home directory");
    noticeOnce(QStringLiteral("no home"),
               QStringLiteral("no home directory is known for this account (HOME is unset and the password "
                              "database names none): settings keep their defaults and are not saved."));
    return false;
  }
  FileRead file = readRegularFile(path, kMaxSettingsFileSize);
  if (file.outcome == FileRead::Missing) {
    set_XmlData_default();
    write_file();
    file = readRegularFile(path, kMaxSettingsFileSize);
  }
  switch (file.outcome) {
    case FileRead::Missing:
      return false;  // it could not be created: nothing to read
    case FileRead::NotRegular:
      WriteRefusal = QStringLiteral("%1 is %2").arg(path, file.reason);
      noticeOnce(path + file.identity, QStringLiteral("the settings file %1 is %2, not a regular file: it is not read, "
                                               "settings keep their defaults and cannot be saved there.")
                                    .arg(path, file.reason));
      return false;
    case FileRead::TooLarge:
    case FileRead::Failed:
      keep_unreadable(path, file.identity, file.reason, false);
      return false;
    case FileRead::Read:
      break;
  }

  QString reason;
  const bool whole = xmlReader.readWhole(file.bytes, &reason);
  XmlData = xmlReader.record();
  file.bytes.clear();
  if (!whole) keep_unreadable(path, file.identity, reason, true);
  return whole;
}

void XML_CLASS::keep_unreadable(const QString& path, const QString& identity, const QString& reason, bool parsed) {
  using tessaron::config::Kept;
  const QString copy = keptCopyName();
  QString why;
  const Kept kept = tessaron::config::keepCopy(path, copy, &why);
  // A file too large or refused by the system was never parsed: none of its
  // values are used.
  QString message = parsed ? QStringLiteral("the settings file %1 cannot be read whole (%2). The values that could be "
                                            "read are used, the others keep their defaults. ")
                                 .arg(path, reason)
                           : QStringLiteral("the settings file %1 is not read (%2): every setting keeps its default. ")
                                 .arg(path, reason);
  switch (kept) {
    case Kept::Now:
      message += QStringLiteral("The file as it was is kept in %1.").arg(copy);
      break;
    case Kept::Earlier:
      message += QStringLiteral("An earlier unreadable file is already kept in %1, so this one is replaced by the "
                                "next save.")
                     .arg(copy);
      break;
    case Kept::Failed:
      WriteRefusal = QStringLiteral("the unreadable %1 could not be kept in %2 (%3)").arg(path, copy, why);
      message += QStringLiteral("It could not be kept in %1 (%2), so settings are not saved over it.").arg(copy, why);
      break;
  }
  noticeOnce(path + identity, message);
}

namespace {

// The file's own reason where Qt kept one, else the system's.
QString writeFailure(const QFileDevice& file, int err) {
  const QString said = file.errorString();
  if (!said.isEmpty() && said != QLatin1String("Unknown error")) return said;
  if (err != 0) return QString::fromLocal8Bit(std::strerror(err));
  return QStringLiteral("the settings could not be written");
}

}  // namespace

bool XML_CLASS::write_file() {
  LastError.clear();
  const QString path = fileName();
  if (path.isEmpty()) {
    LastError = QStringLiteral("this account has no home directory");
    return false;
  }
  if (!WriteRefusal.isEmpty()) {
    LastError = WriteRefusal;
    return false;
  }
  // Only a regular file is ever replaced (checked again: the read may be old).
  const QString notRegular = tessaron::config::notRegularReason(path);
  if (!notRegular.isEmpty()) {
    LastError = notRegular;
    return false;
  }
  // The file sits directly in ~/.config; only that directory is made, and
  // only inside a home directory that exists.
  QDir(tessaron::config::homeDirectory()).mkdir(QStringLiteral(".config"));
  // The document goes to a temporary file that replaces the old one only
  // once it is complete, so a failed write leaves the old file as it was.
  // The document is made in memory first: a write through the stream
  // writer that fails part-way (a full disk, the file-size limit) leaves only
  // "Unknown error", while one write of the bytes keeps the system's reason.
  QByteArray document;
  {
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    xmlWriter.write(&buffer, XmlData);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    LastError = file.errorString();
    return false;
  }
  // commit() alone does not notice a failure of the final flush (it would
  // rename a cut file over the old one), so flush and check first.
  errno = 0;
  const bool written = file.write(document) == document.size() && file.flush();
  const int err = errno;
  if (!written || file.error() != QFileDevice::NoError) {
    LastError = writeFailure(file, err);
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    LastError = file.errorString();
    return false;
  }
  return true;
}

template <typename Record>
Record XML_CLASS::read_section(const tessaron::config::Section<Record>& section, Record& copy) {
  read_file();
  copy = XmlData.*section.record;
  return copy;
}

template <typename Record>
bool XML_CLASS::write_section(const tessaron::config::Section<Record>& section, const Record& value) {
  read_file();
  XmlData.*section.record = value;
  return write_file();
}

EASYSETTING_DATA XML_CLASS::read_easysetting() {
  return read_section(tessaron::config::kEasysettingSection, EasysettingData);
}

SETTING_DATA XML_CLASS::read_setting() { return read_section(tessaron::config::kSettingSection, SettingData); }

SMOOTHING_DATA XML_CLASS::read_smoothing() { return read_section(tessaron::config::kSmoothingSection, SmoothingData); }

FOLLOW_DATA XML_CLASS::read_follow() { return read_section(tessaron::config::kFollowSection, FollowData); }

bool XML_CLASS::write_follow(FOLLOW_DATA FollowData_) {
  return write_section(tessaron::config::kFollowSection, FollowData_);
}

bool XML_CLASS::write_easysetting(EASYSETTING_DATA EasysettingData_) {
  return write_section(tessaron::config::kEasysettingSection, EasysettingData_);
}

bool XML_CLASS::write_setting(SETTING_DATA SettingData_) {
  return write_section(tessaron::config::kSettingSection, SettingData_);
}

bool XML_CLASS::write_smoothing(SMOOTHING_DATA SmoothingData_) {
  return write_section(tessaron::config::kSmoothingSection, SmoothingData_);
}
