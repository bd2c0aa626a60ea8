/*
 * Runs the command line's commands on a link core and turns each into a whole text result with an
 * exit code. runCommand looks the first word up in the commands() table, and each command parses
 * its own options, checks for a linked frame and talks to it through Exchange, which sends reports
 * on the core's queue and waits for matching replies in nested event loops. Stored values come
 * from the settings file through XML_CLASS, and falls back to the section defaults when the file
 * is not there. Requests to the running instance travel as a prefix plus a base64 JSON array, and
 * answers as compact JSON. OwnLink makes its core lazily and drains the core's queue before
 * shutting it down.
 */
#include "cli.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <map>
#include <sstream>
#include <string>

#include "doctor_commands.h"
#include "frame_reset.h"
#include "hid_ver.h"
#include "light_levels.h"
#include "link_core.h"
#include "link_status.h"
#include "rotation_follow.h"
#include "settings_fields.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/identity_text.h"
#include "touch_settings.h"
#include "uevent_source.h"
#include "wire_report.h"
#include "xml_class.h"

namespace tessaron::cli {

namespace p = tessaron::proto;

namespace {

// isRequest matches on this exact text, and decodeRequest cuts off exactly its length before
// reading the base64 that follows.
const QString kRequestPrefix = QStringLiteral("tessaron request 1 ");

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Every --json output goes through here, so all JSON documents are printed indented.
QString jsonText(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// Every JSON document starts with the schema number and the command's name, so a reader can check
// both before the rest.
QJsonObject document(const char* command) {
  QJsonObject o;
  o.insert(QStringLiteral("schema"), kJsonSchema);
  o.insert(QStringLiteral("command"), QLatin1String(command));
  return o;
}

// Usage errors leave standard output empty and end with exit code 2, pointing the user at --help.
Result usage(const QString& why) {
  return {kExitUsage, {}, QStringLiteral("tessaron: %1\nTry 'tessaron --help'.\n").arg(why)};
}

// Sends commands through the link core's one queue and collects the frame's
// reports; waits run the event loop, since the reader's reports arrive
// through it.
class Exchange {
 public:
  // Both connections use guard_ as their context, so they go away with this Exchange. Each report
  // is decoded and queued, then wakes any waiting loop. A state change also wakes it, so that
  // await can see a lost link at once.
  explicit Exchange(LinkCore& core) : core_(core) {
    QObject::connect(&core_, &LinkCore::Recv03, &guard_, [this](UCHAR* buf) {
      arrived_.push_back(p::fromBytes(buf));
      if (loop_) loop_->quit();
    });
    QObject::connect(&core_, &LinkCore::stateChanged, &guard_, [this] {
      if (loop_) loop_->quit();
    });
  }

  // Reports that came before a command are not its answer.
  void send(const p::Report& command) {
    // Clearing before the write means a stale reply still in the queue cannot be taken as this
    // command's answer.
    arrived_.clear();
    core_.OnWrite03(WireReport(command).data());
  }

  template <class Accept>
  std::optional<p::Report> await(Accept accept, int ms) {
    // Replies queued so far are checked in order, and any that the predicate refuses are dropped
    // for good. When none fits, the wait ends on the deadline or a lost link. Otherwise a nested
    // loop runs until a report, a state change or the time that is left.
    QDeadlineTimer deadline(ms);
    for (;;) {
      while (!arrived_.empty()) {
        const p::Report r = arrived_.front();
        arrived_.pop_front();
        if (accept(r)) return r;
      }
      if (deadline.hasExpired() || !core_.linked()) return std::nullopt;
      // loop_ points at the loop only while it runs, so the signal lambdas never quit a loop that
      // has already ended.
      QEventLoop loop;
      loop_ = &loop;
      // The timer gets at least 1 ms, because remainingTime may already read 0 just after the
      // expiry check.
      QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
      loop.exec();
      loop_ = nullptr;
    }
  }

  template <class Accept>
  std::optional<p::Report> ask(const p::Report& command, Accept accept, int ms = kAnswerMs) {
    send(command);
    return await(accept, ms);
  }

 private:
  LinkCore& core_;
  // Used only as the connection context: when it is destroyed, Qt drops the lambdas that capture
  // this.
  QObject guard_;
  std::deque<p::Report> arrived_;
  // Set only while a nested loop runs; the signal handlers check it before quitting.
  QEventLoop* loop_ = nullptr;
};

// The command needs a linked frame: nothing when there is one, else why not.
std::optional<Result> needFrame(LinkCore& core) {
  // The reason text is built with device events shown as available and no model name, because only
  // the not-linked details are used.
  if (core.linked()) return std::nullopt;
  const LinkStatusText t = linkStatusText(false, core.noLinkReason(), true, hidver, QString());
  // A frame whose node cannot be opened gives exit 4; any other missing link gives exit 3.
  const int code = core.noLinkReason() == LinkCore::NoLink::NodeDenied ? kExitNoAccess : kExitNoFrame;
  return Result{code, {}, QStringLiteral("tessaron: %1\n").arg(t.details)};
}

// No answer: a frame that went meanwhile is told as gone, not as silent.
Result noAnswer(LinkCore& core, const QString& what) {
  // The link is checked again first, so a frame unplugged during the wait is reported as missing
  // rather than as silent.
  if (auto gone = needFrame(core)) return *gone;
  return {kExitNoAnswer, {}, QStringLiteral("tessaron: the frame did not answer %1\n").arg(what)};
}

// Splits off the options a command knows; anything else starting with "-"
// is a usage error, the rest are its words.
struct Parsed {
  QStringList flags;
  QStringList words;
  QString unknown;
};
// Scanning starts at index 1, which skips the command's name. An option that takes a value also
// swallows the next word. A dash followed by a digit, such as "-5", counts as a word, and so does
// a lone "-". The scan stops at the first unknown option. For example, lights --watch 2 --csv
// yields the flags --watch and --csv and no words.
Parsed parse(const QStringList& args, const QStringList& known, const QStringList& withValue = {}) {
  Parsed out;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (withValue.contains(a)) {
      out.flags << a;
      ++i;  // its value: the command reads it by itself
      continue;
    }
    if (known.contains(a)) {
      out.flags << a;
      continue;
    }
    if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !a[1].isDigit()) {
      out.unknown = a;
      return out;
    }
    out.words << a;
  }
  return out;
}

// ---- settings file values --------------------------------------------------

struct StoredSettings {
  QString path;
  bool exists = false;
  SETTING_DATA values;
};

// What the settings file holds; a file not made yet is not made here, its
// defaults are shown.
StoredSettings storedSettings() {
  // An empty path counts as a missing file, so the defaults are shown.
  StoredSettings s;
  s.path = XML_CLASS::fileName();
  s.exists = !s.path.isEmpty() && QFileInfo::exists(s.path);
  if (s.exists) {
    XML_CLASS store;
    s.values = store.read_setting();
  } else {
    // Each field of the settings section writes its own default into values.
    for (const auto& f : config::kSettingSection) f.setDefault(s.values);
  }
  return s;
}

QJsonObject settingsJson(const SETTING_DATA& v) {
  QJsonObject o;
  // Each rule names a key and a pointer to a SETTING_DATA member, so the output follows the order
  // and set of the rules.
  for (const auto& rule : config::touchSettingRules()) o.insert(QLatin1String(rule.key), v.*rule.member);
  return o;
}

QString settingsLines(const SETTING_DATA& v, const QString& indent) {
  QString out;
  for (const auto& rule : config::touchSettingRules())
    out += QStringLiteral("%1%2 %3\n").arg(indent, QLatin1String(rule.key)).arg(v.*rule.member);
  return out;
}

// ---- info -------------------------------------------------------------------

Result info(const QStringList& args, FrameSource& frame) {
  const Parsed a = parse(args, {QStringLiteral("--json")});
  if (!a.unknown.isEmpty()) return usage(QStringLiteral("info: unknown option %1").arg(a.unknown));
  if (!a.words.isEmpty()) return usage(QStringLiteral("info takes no arguments"));
  const bool json = a.flags.contains(QStringLiteral("--json"));

  LinkCore& core = frame.core();
  Result r;
  std::optional<p::IdentityRecord> identity;
  bool identityAsked = false;
  // The identity is asked only from a linked frame whose release is above kIdentityAbove; older
  // releases keep no record.
  if (core.linked() && hidver.VersionNumber > p::release::kIdentityAbove) {
    identityAsked = true;
    Exchange x(core);
    const auto isIdentity = [](const p::Report& rep) { return p::decodeIdentity(rep).has_value(); };
    // A link made for this run has asked already; its answer is on the way.
    const auto got = frame.linkedHere() ? x.await(isIdentity, kAnswerMs)
                                        : x.ask(p::encodeIdentityQuery(), isIdentity);
    if (got) identity = p::decodeIdentity(*got);
  }
  // Linked is read again after the exchange, since the frame may have gone while the command
  // waited.
  const bool linked = core.linked();
  const LinkStatusText status =
      linkStatusText(linked, core.noLinkReason(), core.deviceEventsAvailable(), hidver, core.modelName());
  const StoredSettings stored = storedSettings();
  const QString usbVendor = fromStd(p::hexUpper(hidver.VendorID, 4));
  const QString usbProduct = fromStd(p::hexUpper(hidver.ProductID, 4));

  if (!linked) {
    r.code = core.noLinkReason() == LinkCore::NoLink::NodeDenied ? kExitNoAccess : kExitNoFrame;
    // Only the first line of the details goes to standard error; the full status still goes into
    // the output.
    r.err = QStringLiteral("tessaron: %1\n").arg(status.details.section(QLatin1Char('\n'), 0, 0));
  } else if (identityAsked && !identity) {
    r.code = kExitNoAnswer;
    r.err = QStringLiteral("tessaron: the frame did not answer the identity query\n");
  }

  // JSON is printed even when the exit code reports a failure. Fields that have no value are JSON
  // null rather than left out.
  if (json) {
    QJsonObject o = document("info");
    o.insert(QStringLiteral("linked"), linked);
    QString reason;
    if (!linked)
      reason = core.noLinkReason() == LinkCore::NoLink::NodeDenied ? QStringLiteral("node-denied")
                                                                   : QStringLiteral("no-frame");
    o.insert(QStringLiteral("reason"), linked ? QJsonValue() : QJsonValue(reason));
    o.insert(QStringLiteral("status"), status.line);
    o.insert(QStringLiteral("deviceEvents"), core.deviceEventsAvailable());
    if (linked) {
      QJsonObject frameObj;
      frameObj.insert(QStringLiteral("model"), core.modelName());
      frameObj.insert(QStringLiteral("firmware"), fromStd(p::releaseDotted(hidver.VersionNumber)));
      frameObj.insert(QStringLiteral("usbVendor"), usbVendor);
      frameObj.insert(QStringLiteral("usbProduct"), usbProduct);
      frameObj.insert(QStringLiteral("node"), core.nodePath());
      if (identity) {
        QJsonObject id;
        id.insert(QStringLiteral("serial"),
                  fromStd(p::hexUpper(identity->date, 4) + p::hexUpper(identity->num, 5)));
        id.insert(QStringLiteral("batch"), fromStd(p::pidPrefix(identity->fid)));
        id.insert(QStringLiteral("pid"), fromStd(p::pidText(identity->fid, identity->date, identity->num)));
        id.insert(QStringLiteral("sid"), fromStd(p::sidText(identity->checksum, identity->svn)));
        frameObj.insert(QStringLiteral("identity"), id);
      } else {
        frameObj.insert(QStringLiteral("identity"), QJsonValue());
      }
      o.insert(QStringLiteral("frame"), frameObj);
    } else {
      o.insert(QStringLiteral("frame"), QJsonValue());
    }
    QJsonObject file;
    file.insert(QStringLiteral("path"), stored.path);
    file.insert(QStringLiteral("exists"), stored.exists);
    file.insert(QStringLiteral("settings"), settingsJson(stored.values));
    o.insert(QStringLiteral("settingsFile"), file);
    r.out = jsonText(o);
    return r;
  }

  QString& out = r.out;
  out += QStringLiteral("Linked: %1\n").arg(linked ? QStringLiteral("yes") : QStringLiteral("no"));
  // The status line is left out when linkStatusText gives an empty one.
  if (!status.line.isEmpty()) out += QStringLiteral("Status: %1\n").arg(status.line);
  if (linked) {
    out += QStringLiteral("Model: %1\n").arg(core.modelName());
    out += QStringLiteral("Firmware: %1\n").arg(fromStd(p::releaseDotted(hidver.VersionNumber)));
    out += QStringLiteral("USB: %1:%2\n").arg(usbVendor, usbProduct);
    if (identity) {
      out += QStringLiteral("Serial: %1\n")
                 .arg(fromStd(p::hexUpper(identity->date, 4) + p::hexUpper(identity->num, 5)));
      out += QStringLiteral("Batch: %1\n").arg(fromStd(p::pidPrefix(identity->fid)));
      out += QStringLiteral("SID: %1\n").arg(fromStd(p::sidText(identity->checksum, identity->svn)));
    } else if (identityAsked) {
      out += QStringLiteral("Identity: no answer\n");
    } else {
      out += QStringLiteral("Identity: none (release %1 keeps no identity record)\n")
                 .arg(fromStd(p::releaseDotted(hidver.VersionNumber)));
    }
    out += QStringLiteral("Node: %1\n").arg(core.nodePath());
  }
  out += QStringLiteral("Device events: %1\n")
             .arg(core.deviceEventsAvailable() ? QStringLiteral("available") : QStringLiteral("unavailable"));
  out += QStringLiteral("Settings file: %1%2\n")
             .arg(stored.path, stored.exists ? QString() : QStringLiteral(" (not made yet: defaults)"));
  out += settingsLines(stored.values, QStringLiteral("  "));
  return r;
}

// ---- rotate -----------------------------------------------------------------

int degreesOf(std::uint8_t code) { return code <= 3 ? code * 90 : -1; }

// `rotate --follow on|off|SCREEN`: stored for the window, which sends the
// frame the rotation of the screen it follows.
Result rotateFollow(const QStringList& args) {
  // Accepts only the exact form rotate --follow WORD: three arguments with --follow in second
  // place.
  const int at = args.indexOf(QStringLiteral("--follow"));
  if (args.size() != 3 || at != 1)
    return usage(QStringLiteral("rotate --follow takes one word: on, off or the name of a screen"));
  const QString word = args[2];
  QString error;
  const auto choice = config::followChoiceFromArgument(word);
  // A word that starts with "-" is refused even if it would be read as a choice, so a mistyped
  // option is not stored as a screen name.
  if (!choice || word.startsWith(QLatin1Char('-')))
    return usage(QStringLiteral("rotate --follow: say on, off or the name of a screen"));
  // A failure to store ends with exit 6, naming the settings file and its error.
  if (!config::storeRotationFollow(word, &error))
    return {kExitNotStored, {},
            QStringLiteral("tessaron: the choice could not be stored in %1: %2\n").arg(XML_CLASS::fileName(), error)};
  return {kExitOk, QStringLiteral("Rotation follows: %1\n").arg(config::followChoiceText(*choice)), {}};
}

Result rotate(const QStringList& args, FrameSource& frame) {
  // --follow anywhere on the line sends the whole line to rotateFollow, which then checks where it
  // stands.
  if (args.contains(QStringLiteral("--follow"))) return rotateFollow(args);
  const Parsed a = parse(args, {QStringLiteral("--json")});
  if (!a.unknown.isEmpty()) return usage(QStringLiteral("rotate: unknown option %1").arg(a.unknown));
  if (a.words.size() > 1) return usage(QStringLiteral("rotate takes one angle: 0, 90, 180 or 270"));
  std::optional<std::uint8_t> wanted;
  if (!a.words.isEmpty()) {
    const QString& w = a.words.first();
    // The position in this list is the rotation code, so "90" gives 1 and "270" gives 3.
    const int i = QStringList{"0", "90", "180", "270"}.indexOf(w);
    if (i < 0) return usage(QStringLiteral("rotate: %1 is not 0, 90, 180 or 270").arg(w));
    wanted = std::uint8_t(i);
  }
  LinkCore& core = frame.core();
  if (auto no = needFrame(core)) return *no;
  Exchange x(core);
  // The set is sent without waiting for a reply; the query that follows confirms what the frame
  // actually kept.
  if (wanted) x.send(p::encodeRotationSet(*wanted));
  const auto got = x.ask(p::encodeRotationQuery(), [](const p::Report& rep) {
    const auto rot = p::decodeRotation(rep);
    // Only rotation replies not marked as default count, so any other report that arrives
    // meanwhile is skipped.
    return rot && !rot->isDefault;
  });
  if (!got) return noAnswer(core, QStringLiteral("the rotation query"));
  const std::uint8_t code = p::decodeRotation(*got)->code;
  Result r;
  // A frame that kept another rotation gives exit 1, but the angle it reports is still printed.
  if (wanted && code != *wanted) {
    r.code = kExitFailed;
    r.err = QStringLiteral("tessaron: the frame kept the rotation %1 instead of %2\n")
                .arg(degreesOf(code))
                .arg(degreesOf(*wanted));
  }
  if (a.flags.contains(QStringLiteral("--json"))) {
    QJsonObject o = document("rotate");
    o.insert(QStringLiteral("degrees"), code <= 3 ? QJsonValue(degreesOf(code)) : QJsonValue());
    o.insert(QStringLiteral("requested"), wanted ? QJsonValue(degreesOf(*wanted)) : QJsonValue());
    r.out = jsonText(o);
  } else {
    r.out = QStringLiteral("%1\n").arg(degreesOf(code));
  }
  return r;
}

// ---- reset ------------------------------------------------------------------

Result reset(const QStringList& args, FrameSource& frame) {
  const Parsed a = parse(args, {QStringLiteral("--yes")});
  if (!a.unknown.isEmpty()) return usage(QStringLiteral("reset: unknown option %1").arg(a.unknown));
  if (!a.words.isEmpty()) return usage(QStringLiteral("reset takes no arguments"));
  // Without --yes the command refuses; prepare adds --yes only after the user answered yes on a
  // terminal.
  if (!a.flags.contains(QStringLiteral("--yes")))
    return usage(QStringLiteral("reset cannot ask here: give --yes to reset the frame"));
  LinkCore& core = frame.core();
  if (auto no = needFrame(core)) return *no;
  Exchange x(core);
  // The list of reset reports depends on the firmware release. They are sent with a pause of
  // kResetPauseUs between reports, none before the first.
  const auto reports = link::resetReports(hidver.VersionNumber);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) QThread::usleep(link::kResetPauseUs);
    x.send(reports[i]);
  }
  // Success is reported as soon as the reports are sent; the frame is not asked to confirm.
  return {kExitOk, QStringLiteral("The frame was reset to its defaults.\n"), {}};
}

// ---- settings ---------------------------------------------------------------

std::optional<int> settingValue(const config::TouchSettingRule& rule, const QString& text) {
  // On/off settings also take on, yes and true, or off, no and false, in any case. Otherwise the
  // text must be a decimal integer, so "On" gives 1, "12" gives 12 and "0x1" is refused.
  if (rule.onOff) {
    const QString t = text.toLower();
    if (t == QLatin1String("on") || t == QLatin1String("yes") || t == QLatin1String("true")) return 1;
    if (t == QLatin1String("off") || t == QLatin1String("no") || t == QLatin1String("false")) return 0;
  }
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

Result settings(const QStringList& args, FrameSource& frame) {
  const Parsed a = parse(args, {QStringLiteral("--json")});
  if (!a.unknown.isEmpty()) return usage(QStringLiteral("settings: unknown option %1").arg(a.unknown));
  // No words lists every setting, one word shows one key, and a key with a value changes that key.
  if (a.words.size() > 2) return usage(QStringLiteral("settings takes a key and a value at most"));
  const bool json = a.flags.contains(QStringLiteral("--json"));
  const config::TouchSettingRule* rule = nullptr;
  if (!a.words.isEmpty()) {
    rule = config::touchSettingRule(a.words[0]);
    if (!rule) {
      QStringList keys;
      for (const auto& r : config::touchSettingRules()) keys << QLatin1String(r.key);
      return usage(QStringLiteral("settings: no setting %1 (one of %2)").arg(a.words[0], keys.join(QStringLiteral(", "))));
    }
  }
  Result r;
  StoredSettings stored = storedSettings();
  bool sent = false;
  if (a.words.size() == 2) {
    const auto value = settingValue(*rule, a.words[1]);
    if (!value) return usage(QStringLiteral("settings: %1 is not a number").arg(a.words[1]));
    const QString refusal = config::touchSettingRefusal(*rule, *value);
    // touchSettingRefusal decides whether the value is allowed for this key; any refusal is a
    // usage error and nothing is stored.
    if (!refusal.isEmpty()) return usage(QStringLiteral("settings: %1").arg(refusal));
    SETTING_DATA changed = stored.values;
    // The rule's member pointer picks the one field to change in a copy of the stored values.
    changed.*rule->member = *value;
    // As the dialog: stored first, and only what was stored is sent.
    XML_CLASS store;
    // The file is written before anything goes to the frame. If the write fails, the command ends
    // with exit 6 and the frame is left untouched.
    if (!store.write_setting(changed))
      return {kExitNotStored, {},
              QStringLiteral("tessaron: the settings could not be stored in %1: %2; nothing was sent to the frame\n")
                  .arg(XML_CLASS::fileName(), store.lastError())};
    // The file is read back, so the output and anything sent match what the file now holds.
    stored = storedSettings();
    // Only rules marked as sent reach the frame; the others live in the file alone.
    if (rule->sent) {
      LinkCore& core = frame.core();
      if (core.linked()) {
        Exchange x(core);
        // The whole touch settings set is sent, built from every stored value, not only the one
        // that changed.
        x.send(p::encodeTouchSettings(config::touchSettingsOf(stored.values)));
        sent = true;
      } else {
        // The exit code stays 0: the value is stored, and the frame gets it when it next links.
        r.err = QStringLiteral("tessaron: stored; no frame is linked now: it gets the settings at its next link\n");
      }
    }
  }
  if (json) {
    QJsonObject o = document("settings");
    o.insert(QStringLiteral("file"), stored.path);
    o.insert(QStringLiteral("settings"), settingsJson(stored.values));
    o.insert(QStringLiteral("changed"), a.words.size() == 2 ? QJsonValue(QLatin1String(rule->key)) : QJsonValue());
    o.insert(QStringLiteral("sent"), sent);
    r.out = jsonText(o);
  } else if (rule) {
    r.out = QStringLiteral("%1\n").arg(stored.values.*rule->member);
  } else {
    r.out = settingsLines(stored.values, QString());
  }
  return r;
}

// ---- lights -----------------------------------------------------------------

Result lights(const QStringList& args, FrameSource& frame) {
  const Parsed a = parse(args, {QStringLiteral("--csv"), QStringLiteral("--json")}, {QStringLiteral("--watch")});
  if (!a.unknown.isEmpty()) return usage(QStringLiteral("lights: unknown option %1").arg(a.unknown));
  if (!a.words.isEmpty()) return usage(QStringLiteral("lights takes no arguments"));
  const bool csv = a.flags.contains(QStringLiteral("--csv"));
  const bool json = a.flags.contains(QStringLiteral("--json"));
  if (csv && json) return usage(QStringLiteral("lights: --csv or --json, not both"));
  // The --watch value is checked with watchSeconds; a missing, non-numeric or non-positive value
  // is a usage error.
  if (a.flags.contains(QStringLiteral("--watch")) && !watchSeconds(args))
    return usage(QStringLiteral("lights: --watch wants a number of seconds above 0"));

  LinkCore& core = frame.core();
  if (auto no = needFrame(core)) return *no;
  Exchange x(core);
  // The ADC reply gives the number of lights on each axis, which sets how many entries the level
  // queries must gather.
  const auto counts = x.ask(p::encodeAdcRead(), [](const p::Report& rep) { return p::decodeAdcReply(rep).has_value(); });
  if (!counts) return noAnswer(core, QStringLiteral("the light count query"));
  const auto adc = *p::decodeAdcReply(*counts);
  std::vector<lights::LightLevel> rows;
  for (const std::uint8_t axis : {p::kAxisX, p::kAxisY}) {
    const int total = axis == p::kAxisX ? adc.xTotal : adc.yTotal;
    std::map<int, p::LevelEntry> got;
    // The frame answers one block of 27 per query, going round the edge
    // from wherever it stands; a block may come twice (the reader hands on
    // each report it sees), so it is asked until every light is there, for
    // up to three rounds.
    const int blocks = (total + p::kLevelEntries - 1) / p::kLevelEntries;
    for (int ask = 0; ask < 3 * blocks + 1 && int(got.size()) < total; ++ask) {
      const auto rep = x.ask(p::encodeLevelsQuery(axis), [axis](const p::Report& rr) {
        const auto b = p::decodeLevelBlock(rr);
        return b && b->axis == axis;
      });
      if (!rep) return noAnswer(core, QStringLiteral("the level query"));
      const auto b = *p::decodeLevelBlock(*rep);
      for (int k = 0; k < p::kLevelEntries; ++k) {
        const int light = b.first + k;
        // Entries past the axis total are ignored. A block that comes twice overwrites the same
        // indices, so repeats add nothing.
        if (light < total) got[light] = b.entries[std::size_t(k)];
      }
    }
    // If the tries run out with lights still missing, the command ends as a missing answer rather
    // than printing a partial table.
    if (int(got.size()) < total) return noAnswer(core, QStringLiteral("with the levels of every light"));
    // The map keeps lights ordered by index, so the rows come out X first, then Y, each in
    // ascending order.
    for (const auto& [light, e] : got) rows.push_back({axis == p::kAxisX ? 'X' : 'Y', light, e.level, e.agc});
  }

  Result r;
  if (csv) {
    r.out = lights::levelsCsv(rows);
  } else if (json) {
    QJsonObject o = document("lights");
    o.insert(QStringLiteral("xTotal"), adc.xTotal);
    o.insert(QStringLiteral("yTotal"), adc.yTotal);
    QJsonArray list;
    for (const auto& l : rows) {
      QJsonObject row;
      row.insert(QStringLiteral("axis"), QString(QLatin1Char(l.axis)));
      row.insert(QStringLiteral("light"), l.light);
      row.insert(QStringLiteral("level"), l.level);
      // The ADC value is derived from the level times kAdcPerLevel; the frame does not report it.
      row.insert(QStringLiteral("adc"), l.level * lights::kAdcPerLevel);
      row.insert(QStringLiteral("agc"), l.agc);
      list.append(row);
    }
    o.insert(QStringLiteral("lights"), list);
    r.out = jsonText(o);
  } else {
    r.out = QStringLiteral("axis light level  adc agc\n");
    for (const auto& l : rows)
      r.out += QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(QString(QLatin1Char(l.axis)), 4)
                   .arg(l.light, 5)
                   .arg(l.level, 5)
                   .arg(l.level * lights::kAdcPerLevel, 4)
                   .arg(l.agc, 3);
  }
  return r;
}

// ---- doctor and bundle -----------------------------------------------------------

std::vector<std::string> stdArgs(const QStringList& args) {
  std::vector<std::string> out;
  // Leaves out args[0], the command's name; the doctor and bundle commands get only their options.
  for (int i = 1; i < args.size(); ++i) out.push_back(args[i].toStdString());
  return out;
}

// Doctor never touches the frame: its checks run on this machine, and its streams become the
// result's texts.
Result doctor(const QStringList& args, FrameSource&) {
  std::ostringstream out, err;
  const int code = tessaron::doctor::doctorCommand(stdArgs(args), out, err);
  return {code, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

Result bundleOn(const QStringList& args, FrameSource& frame) {
  // The bundle's info and light table come from this same frame source through runCommand. No
  // screens function is given, so the bundle gets no screens text.
  return runBundle(args, [&frame](const QStringList& a) { return runCommand(a, frame); });
}

struct Command {
  const char* name;
  Result (*run)(const QStringList&, FrameSource&);
  const char* synopsis;
  const char* what;
};

const std::vector<Command>& commands() {
  // The table is built once. Its order is the order of commandNames and of the --help lines.
  static const std::vector<Command> list{
      {"info", info, "info [--json]", "whether a frame is linked (or why not), its identity and the settings file"},
      {"rotate", rotate, "rotate [--json] [0|90|180|270] | rotate --follow on|off|SCREEN",
       "show or set the frame's rotation, confirmed by the frame; or let it follow a screen"},
      {"reset", reset, "reset [--yes]", "reset the frame to its defaults (asks unless --yes)"},
      {"settings", settings, "settings [--json] [KEY [VALUE]]", "show or change the touch, right-button and wheel settings"},
      {"lights", lights, "lights [--csv|--json] [--watch SECONDS]", "the level of every light of the frame"},
      {"doctor", doctor, "doctor [--fix] [--json]", "check (and with --fix mend) what the program needs from this machine"},
      {"bundle", bundleOn, "bundle [FILE]", "one archive for support; it lists what it holds before writing"},
  };
  return list;
}

}  // namespace

const QStringList& commandNames() {
  // The names are gathered once, on first use, from the command table.
  static const QStringList names = [] {
    QStringList n;
    for (const Command& c : commands()) n << QLatin1String(c.name);
    return n;
  }();
  return names;
}

bool isCommand(const QString& word) { return commandNames().contains(word); }

QString commandsHelp() {
  QString out;
  for (const Command& c : commands()) out += QStringLiteral("  %1\n      %2\n").arg(QLatin1String(c.synopsis), QLatin1String(c.what));
  return out;
}

bool runsInThisProcess(const QString& command) {
  // Only these two commands run in the process that was started rather than being handed to the
  // running instance.
  return command == QLatin1String("doctor") || command == QLatin1String("bundle");
}

Result runBundle(const QStringList& args, const std::function<Result(const QStringList&)>& route,
                 const std::function<Result()>& screens) {
  // What a command printed, or why it could not: support wants both.
  const auto textOf = [&route](const QStringList& a) {
    // Out and err are joined and the exit code is dropped, so the bundle holds a failure's message
    // as well as any output.
    const Result r = route(a);
    return (r.out + r.err).toStdString();
  };
  tessaron::doctor::BundleSources sources;
  sources.infoText = [textOf] { return textOf({QStringLiteral("info")}); };
  sources.lightsCsv = [textOf] { return textOf({QStringLiteral("lights"), QStringLiteral("--csv")}); };
  // The screens text is filled in only when a screens function was given; otherwise it stays unset
  // for bundleCommand.
  if (screens)
    sources.screensText = [screens] {
      const Result r = screens();
      return (r.out + r.err).toStdString();
    };
  std::ostringstream out, err;
  const int code = tessaron::doctor::bundleCommand(stdArgs(args), sources, out, err);
  return {code, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

Result runCommand(const QStringList& args, FrameSource& frame) {
  if (args.isEmpty()) return usage(QStringLiteral("no command"));
  for (const Command& c : commands())
    if (args[0] == QLatin1String(c.name)) return c.run(args, frame);
  return usage(QStringLiteral("no command %1").arg(args[0]));
}

Prepared prepare(const QStringList& args, std::istream& in, bool interactive, QString* prompt) {
  Prepared p{args, std::nullopt};
  // Everything except reset without --yes passes through unchanged, with no result to end on.
  if (args.isEmpty() || args[0] != QLatin1String("reset") || args.contains(QStringLiteral("--yes"))) return p;
  if (!interactive) {
    p.done = usage(QStringLiteral("reset asks before it resets the frame, and there is no terminal to ask on: give --yes"));
    return p;
  }
  // The prompt is only handed back to the caller, who shows it. One line is then read from in, and
  // end of input gives an empty answer, which counts as no.
  if (prompt) *prompt = QStringLiteral("Reset the device? [y/N] ");
  std::string answer;
  std::getline(in, answer);
  const QString a = QString::fromStdString(answer).trimmed().toLower();
  if (a != QLatin1String("y") && a != QLatin1String("yes")) {
    // Declining ends with exit 1 and the frame is never asked.
    p.done = Result{kExitFailed, {}, QStringLiteral("tessaron: not reset\n")};
    return p;
  }
  p.args << QStringLiteral("--yes");
  return p;
}

std::optional<double> watchSeconds(const QStringList& args) {
  const int at = args.indexOf(QStringLiteral("--watch"));
  // --watch as the last word has no value, so the result is empty.
  if (at < 0 || at + 1 >= args.size()) return std::nullopt;
  bool ok = false;
  const double s = args[at + 1].toDouble(&ok);
  // !(s > 0) also refuses NaN, which a plain s <= 0 would let through. So 0, -1 and nan all give
  // no value.
  if (!ok || !(s > 0)) return std::nullopt;
  return s;
}

QString encodeRequest(const QStringList& args) {
  // The arguments become a compact JSON array, and its base64 text follows the prefix.
  const QJsonArray a = QJsonArray::fromStringList(args);
  // Base64 has no "-": nothing in a request reads as "-C" or "-W".
  return kRequestPrefix + QString::fromLatin1(QJsonDocument(a).toJson(QJsonDocument::Compact).toBase64());
}

bool isRequest(const QString& message) { return message.startsWith(kRequestPrefix); }

std::optional<QStringList> decodeRequest(const QString& message) {
  if (!isRequest(message)) return std::nullopt;
  const QByteArray raw = QByteArray::fromBase64(message.mid(kRequestPrefix.size()).toLatin1());
  // Bad base64 or JSON fails the array check, so the message is refused.
  const QJsonDocument doc = QJsonDocument::fromJson(raw);
  if (!doc.isArray()) return std::nullopt;
  QStringList out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isString()) return std::nullopt;
    out << v.toString();
  }
  // A request with no arguments is refused, as is any array that holds a value that is not a
  // string.
  if (out.isEmpty()) return std::nullopt;
  return out;
}

QString encodeAnswer(const Result& r) {
  QJsonObject o;
  o.insert(QStringLiteral("code"), r.code);
  o.insert(QStringLiteral("out"), r.out);
  o.insert(QStringLiteral("err"), r.err);
  // Compact JSON keeps the answer on one line for the single-instance channel.
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<Result> decodeAnswer(const QString& answer) {
  const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  // Only the code is required. A missing out or err is read as an empty text.
  if (!o.value(QStringLiteral("code")).isDouble()) return std::nullopt;
  return Result{o.value(QStringLiteral("code")).toInt(), o.value(QStringLiteral("out")).toString(),
                o.value(QStringLiteral("err")).toString()};
}

// ---- OwnLink ------------------------------------------------------------------

OwnLink::OwnLink(tessaron::link::HiddevKernel& kernel, Uevents uevents)
    : kernel_(kernel), uevents_(std::move(uevents)) {}

// Calling finish here is a no-op after an earlier finish, because that call already reset core_.
OwnLink::~OwnLink() { finish(); }

void OwnLink::finish() {
  if (!core_) return;
  // Commands taken are sent before the link goes: shutdown() drops those
  // not yet begun, and the sender hands on the next one only once the
  // event loop has seen the last one leave.
  QDeadlineTimer deadline(5000);
  while (core_->queuedCommands() > 0 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  // Shutdown comes before the core is destroyed; resetting core_ makes later finish calls do
  // nothing.
  core_->shutdown();
  core_.reset();
}

LinkCore& OwnLink::core() {
  if (!core_) {
    // The core is made at the first call, with a fresh uevent source from the factory, and started
    // at once. Later calls get the same core.
    core_ = std::make_unique<LinkCore>(kernel_, uevents_());
    core_->start();
  }
  return *core_;
}

}  // namespace tessaron::cli
