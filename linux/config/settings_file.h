// File access beneath the settings store: where the file lives, reading it
// only when it is a regular file of a sane size (never blocking on a FIFO or
// a device), and keeping a copy of a file that cannot be read whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessaron::config {

// A real settings file is about 1 KiB; anything beyond this is not one and
// is treated as unreadable instead of being parsed into memory.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

// The account's home directory: $HOME when set and not empty, else the
// password database's entry for the user; empty when neither names one.
QString homeDirectory();
// The same choice from given values (homeVariable as the environment holds it).
QString chooseHome(const QByteArray& homeVariable, const QString& passwordHome);

struct FileRead {
  enum Outcome {
    Read,        // bytes hold the whole file
    Missing,     // nothing at the path
    NotRegular,  // a FIFO, device, directory or socket: never opened for data
    TooLarge,    // larger than the limit: not read
    Failed,      // a regular file that could not be read (reason says why)
  };
  Outcome outcome = Missing;
  QByteArray bytes;
  QString reason;
  // Names this version of the file (device, inode, size, time of its last
  // change of contents; a hard link leaves these alone), so
  // that the same damage is reported once however often it is read.
  QString identity;
};

// Reads the file at path if, and only if, it is a regular file no larger
// than limit. Opens without blocking and checks the opened file again, so a
// FIFO swapped in between the check and the open cannot block.
FileRead readRegularFile(const QString& path, qint64 limit);

// Why nothing may be written at path: empty when the path is free or holds a
// regular file (or a link to one).
QString notRegularReason(const QString& path);

// Keeps the file at path under the name copy without ever replacing an
// existing copy: a hard link where the file system has them, else a copy.
enum class Kept { Now, Earlier, Failed };
Kept keepCopy(const QString& path, const QString& copy, QString* reason);

// Removes what saves that were killed left beside path: regular files of
// this user named after it with a dot and six letters or digits (a save's
// temporary name), not changed for at least minAgeSeconds, holding nothing
// but the start of a settings document. Returns the names removed.
QStringList removeSaveLeftovers(const QString& path, qint64 minAgeSeconds);

// The length of the longest prefix of bytes that is valid UTF-8 and does not
// end inside a character.
qsizetype validUtf8Prefix(const QByteArray& bytes);

}  // namespace tessaron::config
