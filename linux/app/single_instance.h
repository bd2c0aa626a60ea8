// One running Tessaron per user. A lock file in the user's runtime directory
// decides which process is the running instance (a lock that names no live
// process, left behind by a killed process, a crash or a full disk, is taken
// over); the running instance listens on an
// owner-only local socket next to it, and later starts hand it a short text
// message, which it acknowledges.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultTimeoutMs = 5000;
  // Longest message accepted; anything longer is dropped unread.
  static constexpr int kMaxMessageBytes = 4096;

  // id: the instance name; by default the executable's file name, so every
  // copy of the program counts as the same instance for one user.
  explicit SingleInstance(const QString& id = defaultId(), QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultId();
  // Where the lock and the socket live: the user's runtime directory.
  static QString lockPath(const QString& id);
  static QString serverPath(const QString& id);

  // True when another process is the running instance. The first call that
  // finds none makes this process the running instance and starts listening.
  bool isRunning();

  // Hands `message` to the running instance and waits up to `timeout` ms for
  // its acknowledgement. Returns at once with false when no instance runs
  // (or this process is the running one).
  bool sendMessage(const QString& message, int timeout = kDefaultTimeoutMs);

  QString id() const { return id_; }

 signals:
  void messageReceived(const QString& message);

 private:
  void startServer();
  void onNewConnection();
  // Why the lock file at the lock path belongs to no running instance (empty
  // when a live process holds it); waits briefly for a holder that is still
  // writing it.
  QString staleLockReason() const;
  bool lockHolderAlive() const;
  // A lock that cannot be made here: say what was found, run without it.
  void warnNoCheck(const QString& found) const;

  QString id_;
  QLockFile lock_;
  bool owner_ = false;
  QLocalServer* server_ = nullptr;
};
