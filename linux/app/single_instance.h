// One running Tessaron per user. A lock file in the user's runtime directory
// decides which process is the running instance (a lock that names no live
// process, left behind by a killed process, a crash or a full disk, is taken
// over); the running instance listens on an
// owner-only local socket next to it, and later starts hand it a short text
// message, which it acknowledges.
#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultTimeoutMs = 5000;
  // Longest message accepted; anything longer is dropped unread.
  static constexpr int kMaxMessageBytes = 4096;
  // Longest answer to a request (a light table as JSON is some kilobytes).
  static constexpr int kMaxAnswerBytes = 1 << 20;
  // How long a request may wait for its answer: the running instance may be
  // busy with an earlier one, each waiting for the frame.
  static constexpr int kRequestTimeoutMs = 120000;
  // Requests waiting for their turn; a connection beyond them is dropped.
  static constexpr int kMaxQueuedRequests = 16;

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

  // What became of a plain message.
  enum class Delivery {
    Taken,         // the running instance acknowledged it
    Busy,          // the running instance is a command line: it has no window
                   // and goes when its command ends; ask again then
    NotDelivered,  // none runs, or the connection broke or the time ran out
  };
  Delivery deliver(const QString& message, int timeout = kDefaultTimeoutMs);

  // For a command line that is the running instance only while its command
  // runs: plain messages (show, close) are answered "busy" and not acted on,
  // so that a start in that time waits for it instead of coming to nothing.
  void refusePlainMessages(bool refuse) { refusePlain_ = refuse; }

  // Requests: messages that `isRequest` recognises are not acknowledged at
  // once but queued and handed to `handler` one at a time; the handler calls
  // `reply` once with the answer, which goes back on the same connection.
  // Other messages stay plain messages (messageReceived).
  using Reply = std::function<void(const QString& answer)>;
  using RequestHandler = std::function<void(const QString& request, const Reply& reply)>;
  void setRequestHandler(std::function<bool(const QString&)> isRequest, RequestHandler handler);
  // True while a request is queued or being handled.
  bool requestsPending() const { return serving_ || !requests_.empty(); }

  // Hands a request to the running instance and waits for its answer.
  enum class RequestOutcome {
    Answered,     // *answer holds it
    NoInstance,   // none runs (or this process is the running one)
    OldInstance,  // the running one only acknowledged: it takes no requests
    Failed,       // the connection broke or the time ran out
  };
  RequestOutcome request(const QString& request, QString* answer, int timeout = kRequestTimeoutMs);

  QString id() const { return id_; }

 signals:
  void messageReceived(const QString& message);
  // A plain message answered "busy" (see refusePlainMessages).
  void plainMessageRefused(const QString& message);

 private:
  void startServer();
  void onNewConnection();
  // Connects `socket` to the running instance within the deadline; false
  // when none listens.
  bool connectToInstance(QLocalSocket& socket, const QDeadlineTimer& deadline);
  void serveNext();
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
  bool refusePlain_ = false;
  QLocalServer* server_ = nullptr;
  std::function<bool(const QString&)> isRequest_;
  RequestHandler handler_;
  struct Pending {
    QPointer<QLocalSocket> socket;
    QString request;
  };
  std::deque<Pending> requests_;
  bool serving_ = false;
};
