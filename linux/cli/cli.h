// The command line `tessaron COMMAND [options]`: for scripts, kiosks and
// people, with no display. Each command is run on a link core: the running
// instance's own, or one the command line links by itself for the one
// command (FrameSource). Outputs are whole texts so that the running
// instance can hand them back over its channel unchanged.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <istream>
#include <memory>
#include <optional>

class LinkCore;

namespace tessaron::link {
class HiddevKernel;
class UeventSource;
}  // namespace tessaron::link

namespace tessaron::cli {

// Exit codes, one per outcome; scripts rely on them (manual page, EXIT STATUS).
enum Exit : int {
  kExitOk = 0,
  kExitFailed = 1,     // the command ran and did not get its way (the frame kept another rotation, ...)
  kExitUsage = 2,      // the command line is wrong, or a question could not be asked
  kExitNoFrame = 3,    // no frame of the family is plugged in
  kExitNoAccess = 4,   // a frame is there but its node cannot be opened
  kExitNoAnswer = 5,   // the frame did not answer in time
  kExitNotStored = 6,  // the settings file could not take the values: nothing was sent
};

// Version of the JSON documents the commands print; a field is only ever
// added within one version.
inline constexpr int kJsonSchema = 1;

// How long a command waits for each answer of the frame.
inline constexpr int kAnswerMs = 1500;

// The words that name a command ("info", "rotate", ...).
const QStringList& commandNames();
bool isCommand(const QString& word);
// The lines about the commands for --help.
QString commandsHelp();

// What a command ends with: its standard output and error texts and its code.
struct Result {
  int code = kExitOk;
  QString out;
  QString err;
};

// Where the frame comes from. core() is asked only by commands that talk to
// the frame.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual LinkCore& core() = 0;
  // True when the link was made for this run: the identity query the link
  // sends is then still on its way.
  virtual bool linkedHere() const = 0;
  // Called while the application object still exists, before it goes: a
  // link of one's own sends what it took and ends here.
  virtual void finish() {}
};

// A link core of its own, made at the first core() call over `kernel`, and
// shut down with this object.
class OwnLink final : public FrameSource {
 public:
  using Uevents = std::function<std::unique_ptr<tessaron::link::UeventSource>()>;
  OwnLink(tessaron::link::HiddevKernel& kernel, Uevents uevents);
  ~OwnLink() override;
  LinkCore& core() override;
  bool linkedHere() const override { return true; }
  void finish() override;

 private:
  tessaron::link::HiddevKernel& kernel_;
  Uevents uevents_;
  std::unique_ptr<LinkCore> core_;
};

// Someone else's link core (the running instance's): used as it is.
class SharedLink final : public FrameSource {
 public:
  explicit SharedLink(LinkCore& core) : core_(core) {}
  LinkCore& core() override { return core_; }
  bool linkedHere() const override { return false; }

 private:
  LinkCore& core_;
};

// Runs one command; args[0] is the command's name. Needs a QCoreApplication
// (commands that wait for the frame run its event loop meanwhile).
Result runCommand(const QStringList& args, FrameSource& frame);

// `doctor` and `bundle` run in the process that was started, never in the
// running instance: the checks are about this user's session, the archive
// is written where it was asked for. The bundle's info and light table come
// through `route` (the running instance, or this process's own link).
// `screens`, when given, asks the running window for its screens and their
// scale factors (only a process with a display can tell them).
bool runsInThisProcess(const QString& command);
Result runBundle(const QStringList& args, const std::function<Result(const QStringList&)>& route,
                 const std::function<Result()>& screens = {});
// The request a running window answers with its screens (not a command of
// the command line's own).
inline const char kScreensRequest[] = "screens-report";

// Before a command is run, here or in the running instance: what the user
// must be asked on this terminal. `reset` without --yes asks on `in` (only
// when `interactive`) and turns into `reset --yes` when the answer is yes.
// Returns the arguments to run, or the result to end with.
struct Prepared {
  QStringList args;
  std::optional<Result> done;
};
Prepared prepare(const QStringList& args, std::istream& in, bool interactive, QString* prompt);

// `lights --watch SECONDS`: the pause between tables, if asked for.
std::optional<double> watchSeconds(const QStringList& args);

// The single-instance channel's request and answer texts. A request never
// contains "-C" or "-W", which an instance of an earlier release would take
// as the plain messages.
QString encodeRequest(const QStringList& args);
std::optional<QStringList> decodeRequest(const QString& message);
bool isRequest(const QString& message);
QString encodeAnswer(const Result& r);
std::optional<Result> decodeAnswer(const QString& answer);

}  // namespace tessaron::cli
