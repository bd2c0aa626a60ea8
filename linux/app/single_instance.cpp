#include "single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <signal.h>

#include <cerrno>

#include "instance_message.h"

namespace {

// A message travels as a 4-byte big-endian length and its UTF-8 bytes; the
// receiver answers with one acknowledgement byte once it has it whole.
constexpr char kAck = 0x06;
constexpr int kRetryMs = 50;

QString runtimeDir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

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
  if (lock_.error() == QLockFile::LockFailedError) return true;
  // No lock can be made here (no runtime directory, no permission): better to
  // run without the one-instance guarantee than not at all.
  qWarning("Tessaron: cannot create %s; running without the single-instance check", qPrintable(lock_.fileName()));
  return false;
}

bool SingleInstance::lockHolderAlive() const {
  QLockFile probe(lock_.fileName());
  qint64 pid = 0;
  QString host, app;
  if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool SingleInstance::sendMessage(const QString& message, int timeout) {
  if (owner_) return false;
  const QByteArray frame = tessaron::app::encodeMessageFrame(message, kMaxMessageBytes);
  if (frame.isEmpty()) return false;

  QDeadlineTimer deadline(timeout);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(serverPath(id_));
    if (socket.waitForConnected(int(deadline.remainingTime()))) {
      socket.write(frame);
      if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
      while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
      }
      char answer = 0;
      return socket.getChar(&answer) && answer == kAck;
    }
    // Nobody listens: either no instance runs (give up at once) or the
    // running one is still starting (try again until the time is up).
    if (!lockHolderAlive() || deadline.hasExpired()) return false;
    QThread::msleep(kRetryMs);
  }
}

void SingleInstance::startServer() {
  const QString path = serverPath(id_);
  // We hold the lock, so a socket file here is left over from a killed instance.
  QLocalServer::removeServer(path);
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
    QTimer::singleShot(kDefaultTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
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
      // Acknowledge before acting: acting on "-C" ends this process.
      socket->putChar(kAck);
      socket->flush();
      socket->disconnectFromServer();
      emit messageReceived(message);
    });
  }
}
