#include "single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instance_message.h"

namespace {

// A message travels as a 4-byte big-endian length and its UTF-8 bytes; the
// receiver answers with one acknowledgement byte once it has it whole.
constexpr char kAck = 0x06;
// A command line's answer to a plain message: not taken, ask again later.
constexpr char kBusy = 0x15;
constexpr int kRetryMs = 50;

QString runtimeDir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

// A holder takes the lock file's flock() right after creating it and keeps it
// while it lives, also before it has written its process ID.
bool flockHeld(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also drops our own flock, if we got it
  return held;
}

// What sits at path when it is not a regular file: "a directory" and so on.
QString kindAt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return QStringLiteral("a directory");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
  if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("a FIFO");
  return QStringLiteral("not a regular file");
}

}  // namespace

SingleInstance::SingleInstance(const QString& id, QObject* parent)
    : QObject(parent), id_(id), lock_(lockPath(id)) {
  // A running instance holds its lock for days: only a dead holder makes it
  // stale, never the lock's age (which would count where flock is missing).
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  // The socket goes before the lock: once the lock is free a new instance may
  // already be listening on the same path.
  delete server_;
  server_ = nullptr;
  if (owner_) lock_.unlock();
}

QString SingleInstance::defaultId() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return name.isEmpty() ? QStringLiteral("tessaron") : name;
}

QString SingleInstance::lockPath(const QString& id) { return runtimeDir() + QLatin1Char('/') + id + ".lock"; }

QString SingleInstance::serverPath(const QString& id) { return runtimeDir() + QLatin1Char('/') + id + ".sock"; }

bool SingleInstance::isRunning() {
  if (owner_) return false;
  if (lock_.tryLock(0)) {
    owner_ = true;
    startServer();
    return false;
  }
  const QString path = lock_.fileName();
  if (lock_.error() == QLockFile::LockFailedError) {
    const QString kind = kindAt(path);
    if (!kind.isEmpty()) {
      warnNoCheck(QStringLiteral("%1 is %2, not a lock file").arg(path, kind));
      return false;
    }
    const QString stale = staleLockReason();
    if (stale.isEmpty()) return true;
    qWarning("Tessaron: the lock file %s %s: taking it over", qPrintable(path), qPrintable(stale));
    if (lock_.removeStaleLockFile() && lock_.tryLock(0)) {
      owner_ = true;
      startServer();
      return false;
    }
    if (lock_.error() == QLockFile::LockFailedError) return true;  // another start took it first
  }
  // No lock can be made here (no runtime directory, no permission): better to
  // run without the one-instance guarantee than not at all.
  QString why;
  switch (lock_.error()) {
    case QLockFile::PermissionError: why = QStringLiteral("no permission"); break;
    case QLockFile::LockFailedError: why = QStringLiteral("it could not be taken over"); break;
    default: why = QStringLiteral("the system gave no reason"); break;
  }
  warnNoCheck(QStringLiteral("cannot create %1 (%2)").arg(path, why));
  return false;
}

void SingleInstance::warnNoCheck(const QString& found) const {
  qWarning("Tessaron: %s; running without the single-instance check", qPrintable(found));
}

QString SingleInstance::staleLockReason() const {
  const QString path = lock_.fileName();
  for (int look = 0;; ++look) {
    if (flockHeld(path)) return {};
    QLockFile probe(path);
    qint64 pid = 0;
    QString host, app;
    if (probe.getLockInfo(&pid, &host, &app) && pid > 0) {
      // QLockFile has already looked at a readable one and found it alive.
      if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) return {};
      return QStringLiteral("names process %1, which is not running").arg(pid);
    }
    // Empty or damaged: perhaps a holder that has only just made it.
    if (look > 0) {
      const qint64 size = QFileInfo(path).size();
      return size == 0 ? QStringLiteral("is empty and names no process")
                       : QStringLiteral("holds no process ID (%1 bytes of something else)").arg(size);
    }
    QThread::msleep(100);
  }
}

bool SingleInstance::lockHolderAlive() const {
  if (flockHeld(lock_.fileName())) return true;
  QLockFile probe(lock_.fileName());
  qint64 pid = 0;
  QString host, app;
  if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool SingleInstance::connectToInstance(QLocalSocket& socket, const QDeadlineTimer& deadline) {
  for (;;) {
    socket.connectToServer(serverPath(id_));
    if (socket.waitForConnected(int(deadline.remainingTime()))) return true;
    // Something else at the socket's path: no instance can listen there, so
    // waiting for one would only hold up this start.
    const QString kind = kindAt(serverPath(id_));
    if (!kind.isEmpty() && kind != QLatin1String("a socket")) {
      qWarning("Tessaron: %s is %s, not the running instance's socket: it cannot be reached",
               qPrintable(serverPath(id_)), qPrintable(kind));
      return false;
    }
    // Nobody listens: either no instance runs (give up at once) or the
    // running one is still starting (try again until the time is up).
    if (!lockHolderAlive() || deadline.hasExpired()) return false;
    QThread::msleep(kRetryMs);
  }
}

bool SingleInstance::sendMessage(const QString& message, int timeout) {
  return deliver(message, timeout) == Delivery::Taken;
}

SingleInstance::Delivery SingleInstance::deliver(const QString& message, int timeout) {
  if (owner_) return Delivery::NotDelivered;
  const QByteArray frame = tessaron::app::encodeMessageFrame(message, kMaxMessageBytes);
  if (frame.isEmpty()) return Delivery::NotDelivered;

  QDeadlineTimer deadline(timeout);
  QLocalSocket socket;
  if (!connectToInstance(socket, deadline)) return Delivery::NotDelivered;
  socket.write(frame);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return Delivery::NotDelivered;
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return Delivery::NotDelivered;
  }
  char answer = 0;
  if (!socket.getChar(&answer)) return Delivery::NotDelivered;
  if (answer == kAck) return Delivery::Taken;
  return answer == kBusy ? Delivery::Busy : Delivery::NotDelivered;
}

SingleInstance::RequestOutcome SingleInstance::request(const QString& request, QString* answer, int timeout) {
  if (owner_) return RequestOutcome::NoInstance;
  const QByteArray frame = tessaron::app::encodeMessageFrame(request, kMaxMessageBytes);
  if (frame.isEmpty()) return RequestOutcome::Failed;
  QDeadlineTimer deadline(timeout);
  QLocalSocket socket;
  if (!connectToInstance(socket, deadline)) return RequestOutcome::NoInstance;
  socket.write(frame);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return RequestOutcome::Failed;
  QByteArray arrived;
  for (;;) {
    arrived += socket.readAll();
    // An answer's length starts with a zero byte (it is far below 16 MiB),
    // so a lone acknowledgement byte is an instance that takes no requests.
    if (!arrived.isEmpty() && arrived[0] == kAck) return RequestOutcome::OldInstance;
    qsizetype consumed = 0;
    const auto got = tessaron::app::decodeMessageFrame(arrived, kMaxAnswerBytes, answer, &consumed);
    if (got == tessaron::app::MessageFrame::Complete) return RequestOutcome::Answered;
    if (got == tessaron::app::MessageFrame::TooLarge) return RequestOutcome::Failed;
    if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) return RequestOutcome::Failed;
    if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0) {
      if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) return RequestOutcome::Failed;
    }
  }
}

void SingleInstance::setRequestHandler(std::function<bool(const QString&)> isRequest, RequestHandler handler) {
  isRequest_ = std::move(isRequest);
  handler_ = std::move(handler);
}

void SingleInstance::serveNext() {
  if (serving_ || requests_.empty()) return;
  Pending next = requests_.front();
  requests_.pop_front();
  serving_ = true;
  handler_(next.request, [this, socket = next.socket](const QString& answer) {
    if (socket) {
      QByteArray frame = tessaron::app::encodeMessageFrame(answer, kMaxAnswerBytes);
      if (frame.isEmpty()) frame = tessaron::app::encodeMessageFrame(QString(), kMaxAnswerBytes);
      socket->write(frame);
      socket->flush();
      socket->disconnectFromServer();
    }
    serving_ = false;
    // The next request runs from the event loop, not inside this answer.
    QTimer::singleShot(0, this, &SingleInstance::serveNext);
  });
}

void SingleInstance::startServer() {
  const QString path = serverPath(id_);
  // We hold the lock, so a socket file here is left over from a killed instance.
  QLocalServer::removeServer(path);
  // Anything else in the socket's place would keep every later start from
  // reaching this one: it is moved aside (kept, not deleted).
  const QString kind = kindAt(path);
  if (!kind.isEmpty() && kind != QLatin1String("a socket")) {
    QString aside = path + QStringLiteral(".moved");
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
      aside = path + QStringLiteral(".moved.%1").arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
      qWarning("Tessaron: %s was %s, not a socket: moved to %s", qPrintable(path), qPrintable(kind),
               qPrintable(aside));
  }
  server_ = new QLocalServer(this);
  // Owner-only socket: no other local user can reach the running instance.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
  if (!server_->listen(path))
    qWarning("Tessaron: cannot listen on %s: %s", qPrintable(path), qPrintable(server_->errorString()));
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never finishes its message is dropped.
    auto* giveUp = new QTimer(socket);
    giveUp->setSingleShot(true);
    connect(giveUp, &QTimer::timeout, socket, &QLocalSocket::abort);
    giveUp->start(kDefaultTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, giveUp] {
      using tessaron::app::MessageFrame;
      QString message;
      qsizetype consumed = 0;
      const MessageFrame got = tessaron::app::decodeMessageFrame(
          socket->peek(tessaron::app::kMessageHeaderBytes + kMaxMessageBytes), kMaxMessageBytes, &message, &consumed);
      if (got == MessageFrame::TooLarge) {
        socket->abort();
        return;
      }
      if (got == MessageFrame::Incomplete) return;
      socket->read(consumed);
      // One message per connection: whatever follows is not read.
      disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
      if (handler_ && isRequest_ && isRequest_(message)) {
        // The whole request is here: its answer may take as long as the
        // frame and the requests before it take.
        if (int(requests_.size()) >= kMaxQueuedRequests) {
          socket->abort();
          return;
        }
        giveUp->stop();
        requests_.push_back({socket, message});
        QTimer::singleShot(0, this, &SingleInstance::serveNext);
        return;
      }
      if (refusePlain_) {
        socket->putChar(kBusy);
        socket->flush();
        socket->disconnectFromServer();
        emit plainMessageRefused(message);
        return;
      }
      // Acknowledge before acting: acting on "-C" ends this process.
      socket->putChar(kAck);
      socket->flush();
      socket->disconnectFromServer();
      emit messageReceived(message);
    });
  }
}
