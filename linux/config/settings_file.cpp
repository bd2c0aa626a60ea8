/*
 * POSIX helpers beneath the settings store: finding the home directory, reading only a regular
 * file within a size limit, saying why a path cannot be written, keeping an unreadable file by
 * hard link or copy, removing temporary files left by interrupted saves, and measuring the valid
 * UTF-8 prefix that the reader's mending relies on. readRegularFile is shared: removeSaveLeftovers
 * inspects each candidate through it.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tessaron::config {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISDIR(mode)) return QStringLiteral("a directory");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("not a regular file");
}

// Joins device, inode, size and modification time, e.g. "2049:131:812:40.5", so a rewrite that
// changes content or mtime gives a new string.
QString identityOf(const struct stat& st) {
  return QStringLiteral("%1:%2:%3:%4.%5")
      .arg(st.st_dev)
      .arg(st.st_ino)
      .arg(st.st_size)
      .arg(st.st_mtim.tv_sec)
      .arg(st.st_mtim.tv_nsec);
}

}  // namespace

QString chooseHome(const QByteArray& homeVariable, const QString& passwordHome) {
  // A HOME that is set wins even if the directory is missing; cleanPath turns "/home/u/" into
  // "/home/u".
  if (!homeVariable.isEmpty()) return QDir::cleanPath(QFile::decodeName(homeVariable));
  if (!passwordHome.isEmpty()) return QDir::cleanPath(passwordHome);
  return {};
}

QString homeDirectory() {
  QString passwordHome;
  const QByteArray variable = qgetenv("HOME");
  if (variable.isEmpty()) {
    // The password database is used only when HOME is empty; an entry that does not fit in 16 KiB
    // makes getpwuid_r fail, which leaves the result empty.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      passwordHome = QFile::decodeName(found->pw_dir);
  }
  return chooseHome(variable, passwordHome);
}

FileRead readRegularFile(const QString& path, qint64 limit) {
  FileRead r;
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0) {
    // ENOTDIR too: a file where a directory of the path should be.
    if (errno == ENOENT || errno == ENOTDIR) return r;
    r.outcome = FileRead::Failed;
    r.reason = errnoText(errno);
    return r;
  }
  // A FIFO or a device is never opened: opening one may block or act.
  if (!S_ISREG(st.st_mode)) {
    r.outcome = FileRead::NotRegular;
    r.reason = kindOf(st.st_mode);
    r.identity = identityOf(st);
    return r;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO swapped in after stat; O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r.outcome = FileRead::Failed;
    r.reason = errnoText(errno);
    r.identity = identityOf(st);
    return r;
  }
  // Checking the open descriptor again closes the gap between stat and open; identity then
  // describes the file actually read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.outcome = FileRead::NotRegular;
    r.reason = kindOf(st.st_mode);
    r.identity = identityOf(st);
    ::close(fd);
    return r;
  }
  r.identity = identityOf(st);
  // A file already over the limit is never read: with a 1 MiB limit, a 2 MiB file ends at the
  // reason "larger than 1024 KiB".
  if (st.st_size > limit) {
    r.outcome = FileRead::TooLarge;
    ::close(fd);
  } else {
    // Read one byte past the limit, in case the file grew since fstat.
    QByteArray bytes(qsizetype(limit + 1), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.outcome = FileRead::Failed;
        r.reason = errnoText(errno);
        ::close(fd);
        return r;
      }
      if (n == 0) break;
      got += n;
    }
    ::close(fd);
    // got passes limit only through the extra byte, meaning the file grew past the limit after
    // fstat.
    if (got > limit) {
      r.outcome = FileRead::TooLarge;
    } else {
      bytes.truncate(got);
      bytes.squeeze();
      r.bytes = bytes;
      r.outcome = FileRead::Read;
      return r;
    }
  }
  r.reason = QStringLiteral("larger than %1 KiB").arg(limit / 1024);
  return r;
}

QString notRegularReason(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return S_ISREG(st.st_mode) ? QString() : QStringLiteral("%1 is %2").arg(path, kindOf(st.st_mode));
}

Kept keepCopy(const QString& path, const QString& copy, QString* reason) {
  const QByteArray from = QFile::encodeName(path);
  const QByteArray to = QFile::encodeName(copy);
  // A hard link never replaces an existing name and needs no read access;
  // it is made to the file itself, also where the settings path is a
  // symbolic link (which a save would leave pointing at the new file).
  if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0) return Kept::Now;
  // errno is saved before the stat and QFile calls below can change it; it gives the reason when
  // QFile reports none.
  const int err = errno;
  // EEXIST where both names already refer to the same inode means an earlier call linked this very
  // file, so it counts as kept now.
  if (err == EEXIST) {
    struct stat a {}, b {};
    const bool same = ::stat(from.constData(), &a) == 0 && ::stat(to.constData(), &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return same ? Kept::Now : Kept::Earlier;
  }
  // File systems without hard links: a copy, which QFile::copy never
  // writes over an existing file.
  QFile source(path);
  if (source.copy(copy)) return Kept::Now;
  if (QFile::exists(copy)) return Kept::Earlier;
  if (reason) *reason = source.errorString().isEmpty() ? errnoText(err) : source.errorString();
  return Kept::Failed;
}

QStringList removeSaveLeftovers(const QString& path, qint64 minAgeSeconds) {
  QStringList removed;
  const QFileInfo target(path);
  const QString prefix = target.fileName() + QLatin1Char('.');
  QDir dir = target.dir();
  const QStringList names = dir.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
  // What every document this program writes begins with.
  static const QByteArray kStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>";
  const time_t now = ::time(nullptr);
  for (const QString& name : names) {
    const QString tail = name.mid(prefix.size());
    bool alnum = tail.size() == 6;
    for (QChar c : tail) alnum = alnum && c.unicode() < 0x80 && c.isLetterOrNumber();
    if (!alnum) continue;
    const QString full = dir.filePath(name);
    const QByteArray encoded = QFile::encodeName(full);
    struct stat st {};
    // lstat skips symbolic links, and only files owned by the running user are looked at.
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (now - st.st_mtime < minAgeSeconds) continue;  // perhaps a save going on right now
    if (st.st_size > kMaxSettingsFileSize) continue;
    const FileRead r = readRegularFile(full, kMaxSettingsFileSize);
    if (r.outcome != FileRead::Read) continue;
    // Only min(size, header) bytes are compared, so a leftover cut off inside the header still
    // matches, and an empty file matches too.
    const qsizetype n = qMin(r.bytes.size(), kStart.size());
    if (r.bytes.left(n) != kStart.left(n)) continue;  // not a settings document: not ours
    if (QFile::remove(full)) removed << full;
  }
  return removed;
}

// Sorts each lead byte by its high bits into a length of 1 to 4 plus its payload bits, then folds
// in each continuation byte; returns the offset of the first byte that starts an invalid, cut or
// out-of-range sequence.
qsizetype validUtf8Prefix(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    qsizetype len;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (qsizetype k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are invalid too.
    static const unsigned int kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length: C0 80 decodes to 0, below 0x80, so it is overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

}  // namespace tessaron::config
