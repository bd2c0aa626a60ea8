// Each command over the four states a frame can be in for the command line:
// linked, absent, present but refused (no permission), linked but silent.
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli.h"
#include "json_schema_check.h"
#include "temp_home.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/protocol/vendor.h"
#include "xml_class.h"

namespace {

using tessaron::cli::Result;
namespace cli = tessaron::cli;

// The four states a frame can be in for the command line. nameOf turns each state into the label
// that SCOPED_TRACE prints.
enum class State { Linked, NoFrame, Denied, Silent };

const char* nameOf(State s) {
  switch (s) {
    case State::Linked: return "linked";
    case State::NoFrame: return "no frame";
    case State::Denied: return "node denied";
    case State::Silent: return "frame silent";
  }
  // Reached only for a value outside the enum.
  return "?";
}

// A simulated kernel in one of the states, and each command run the way the
// command line runs it without an instance: a link of its own, ended after.
class Bench {
 public:
  explicit Bench(State s) {
    tessaron::sim::FrameConfig cfg;
    // Silent is the only state that makes the simulated frame not answer; it is still attached
    // like a linked frame.
    cfg.silent = s == State::Silent;
    frame = std::make_shared<tessaron::sim::SimFrame>(cfg);
    switch (s) {
      case State::Linked:
      case State::Silent:
        // Linked and Silent share this attach and differ only in cfg.silent.
        kernel.attach(0, frame);
        break;
      case State::NoFrame:
        // A device of another vendor on slot 0 shows that presence alone does not make a frame.
        kernel.attachForeign(0, 0x1234, 0x0001);  // another vendor's device is no frame
        break;
      case State::Denied:
        // A device with the family's vendor id whose node cannot be opened. The commands report
        // this state as kExitNoAccess.
        kernel.attachUnopenable(0, tessaron::proto::kFamilyVendorId);
        break;
    }
  }

  Result run(const QStringList& args) {
    // A new OwnLink per call, with its own uevent source, so each command links, runs and ends by
    // itself. The kernel and the frame persist across calls on the same Bench.
    cli::OwnLink link(kernel, [] { return std::make_unique<tessaron::link::SimUeventSource>(); });
    // The result carries the exit code and both output texts; the tests read code, out and err.
    return cli::runCommand(args, link);
  }

  tessaron::link::SimHiddevKernel kernel;
  // The frame is shared with the kernel, so a frameCheck can read what a command did to it after
  // the run.
  std::shared_ptr<tessaron::sim::SimFrame> frame;
};

struct Case {
  QStringList args;
  State state;
  int code;
  // The pattern is anchored to the whole output and a dot also matches newlines, so ".*" can span
  // lines. An empty pattern matches only empty output.
  QString out;  // a regular expression the whole output must match ("" : no output)
  std::function<void(const tessaron::sim::SimFrame&)> frameCheck = nullptr;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + " / " + nameOf(c.state));
    // A fresh temporary home per case keeps a settings file written by one case from changing the
    // next.
    tessaron::test::TempHome home;
    Bench bench(c.state);
    const Result r = bench.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err.toStdString();
    const QRegularExpression want(QRegularExpression::anchoredPattern(c.out),
                                  QRegularExpression::DotMatchesEverythingOption);
    EXPECT_TRUE(want.match(r.out).hasMatch()) << r.out.toStdString();
    // Every failure says why on standard error; a success is quiet there.
    if (c.code != cli::kExitOk) {
      // Any exit code other than kExitOk must come with a "tessaron: " line on standard error.
      EXPECT_TRUE(r.err.startsWith("tessaron: ")) << r.err.toStdString();
    }
    // The check runs after the command has ended, on what the simulated frame kept.
    if (c.frameCheck) c.frameCheck(*bench.frame);
  }
}

TEST(Commands, InfoOverEachState) {
  // The parentheses in the expected text are escaped for the regular expression. The USB vendor is
  // any four hex digits with product 0001, and the settings file reads as "not made yet" because
  // the temporary home is empty.
  runCases({
      {{"info"}, State::Linked, 0,
       "Linked: yes\nStatus: Touch frame \\(simulated\\), firmware 3.0.1.2\nModel: Touch frame \\(simulated\\)\nFirmware: 3.0.1.2\nUSB: [0-9A-F]{4}:0001\n"
       "Serial: DBCA12345\nBatch: KLVA\nSID: 11223344 - 030201\nNode: /dev/usb/hiddev0\nDevice events: available\n"
       "Settings file: .*/\\.config/ForTessaron \\(not made yet: defaults\\)\n  all_en 1\n.*  wheel_sen 2\n"},
      {{"info"}, State::NoFrame, cli::kExitNoFrame, "Linked: no\nStatus: No touch frame of the family is plugged in\n.*"},
      {{"info"}, State::Denied, cli::kExitNoAccess,
       "Linked: no\nStatus: A frame is present, but its node cannot be opened\n.*"},
      {{"info"}, State::Silent, cli::kExitNoAnswer, "Linked: yes\n.*Identity: no answer\nNode: /dev/usb/hiddev0\n.*"},
  });
}

TEST(Commands, RotateShowsAndSetsWithTheFramesConfirmation) {
  // Rotation codes are degrees / 90, so 0, 90 and 270 store 0, 1 and 3 on the simulated frame.
  const auto rotatedTo = [](std::uint8_t code) {
    return [code](const tessaron::sim::SimFrame& f) { EXPECT_EQ(f.rotation(), code); };
  };
  // A bare rotate prints the current angle. 45 and two angles are usage errors, and after 45 the
  // frame keeps 0.
  runCases({
      {{"rotate"}, State::Linked, 0, "0\n", rotatedTo(0)},
      {{"rotate", "90"}, State::Linked, 0, "90\n", rotatedTo(1)},
      {{"rotate", "270"}, State::Linked, 0, "270\n", rotatedTo(3)},
      {{"rotate", "90"}, State::NoFrame, cli::kExitNoFrame, ""},
      {{"rotate", "90"}, State::Denied, cli::kExitNoAccess, ""},
      // The set command went out, but nothing confirms it.
      {{"rotate", "90"}, State::Silent, cli::kExitNoAnswer, "", rotatedTo(1)},
      {{"rotate"}, State::Silent, cli::kExitNoAnswer, ""},
      {{"rotate", "45"}, State::Linked, cli::kExitUsage, "", rotatedTo(0)},
      {{"rotate", "90", "180"}, State::Linked, cli::kExitUsage, ""},
  });
}

TEST(Commands, ResetSendsTheMainWindowsSequenceOnlyWithYes) {
  // beforeResets and resets count what the frame received. With --yes each count is 1; a bare
  // reset gives 0 and 0 and a usage error.
  const auto resets = [](int before, int after) {
    return [before, after](const tessaron::sim::SimFrame& f) {
      EXPECT_EQ(f.beforeResets(), before);
      EXPECT_EQ(f.resets(), after);
    };
  };
  runCases({
      {{"reset", "--yes"}, State::Linked, 0, "The frame was reset to its defaults.\n", resets(1, 1)},
      // The reset needs no answer: a silent frame still gets it.
      {{"reset", "--yes"}, State::Silent, 0, ".+", resets(1, 1)},
      {{"reset", "--yes"}, State::NoFrame, cli::kExitNoFrame, ""},
      {{"reset", "--yes"}, State::Denied, cli::kExitNoAccess, ""},
      {{"reset"}, State::Linked, cli::kExitUsage, "", resets(0, 0)},
  });
}

TEST(Commands, SettingsAreStoredFirstAndSentAsTheDialogSendsThem) {
  // Only rb_duration changes. wheelSen 2 is the stored default, so the frame receives the whole
  // settings block, not one field.
  const auto frameGot = [](int rbDuration) {
    return [rbDuration](const tessaron::sim::SimFrame& f) {
      ASSERT_TRUE(f.touchSettings().has_value());
      EXPECT_EQ(f.touchSettings()->rbDuration, rbDuration);
      EXPECT_EQ(f.touchSettings()->wheelSen, 2);  // the rest as stored
    };
  };
  const auto frameGotNothing = [](const tessaron::sim::SimFrame& f) { EXPECT_FALSE(f.touchSettings().has_value()); };
  // Reading settings needs no link: NoFrame and Denied still answer from the stored values. A key
  // is matched regardless of case, as RB_DURATION shows.
  runCases({
      {{"settings"}, State::NoFrame, 0,
       "all_en 1\nrb_en 1\nrb_duration 1500\nrb_ran 3\ndb_speed 600\ndb_ran 30\nwheel_en 1\nwheel_sen 2\n"},
      {{"settings", "RB_DURATION"}, State::Denied, 0, "1500\n"},
      {{"settings", "rb_duration", "2000"}, State::Linked, 0, "2000\n", frameGot(2000)},
      {{"settings", "rb_duration", "2000"}, State::Silent, 0, "2000\n", frameGot(2000)},
      // Stored for the next link, said on standard error.
      {{"settings", "rb_duration", "2000"}, State::NoFrame, 0, "2000\n"},
      {{"settings", "wheel_en", "off"}, State::Linked, 0, "0\n"},
      // Values the dialog's controls cannot take are refused, nothing stored or sent.
      {{"settings", "rb_duration", "4000"}, State::Linked, cli::kExitUsage, "", frameGotNothing},
      {{"settings", "wheel_sen", "0"}, State::Linked, cli::kExitUsage, "", frameGotNothing},
      {{"settings", "rb_duration", "soon"}, State::Linked, cli::kExitUsage, "", frameGotNothing},
      {{"settings", "no_such"}, State::Linked, cli::kExitUsage, ""},
  });
}

TEST(Commands, SettingsNotStoredAreNotSent) {
  tessaron::test::TempHome home;
  // A directory where the file belongs: no save can replace it.
  ASSERT_TRUE(QDir().mkpath(XML_CLASS::fileName()));
  Bench bench(State::Linked);
  const Result r = bench.run({"settings", "rb_duration", "2000"});
  // A failed save ends with kExitNotStored and sends nothing to the linked frame, as err and
  // touchSettings confirm.
  EXPECT_EQ(r.code, cli::kExitNotStored);
  EXPECT_TRUE(r.err.contains("nothing was sent")) << r.err.toStdString();
  EXPECT_FALSE(bench.frame->touchSettings().has_value());
}

TEST(Commands, LightsListEveryLightOnce) {
  // One CSV row holds the axis, then four numbers: light, level, adc and agc.
  const QString csvRow = "[XY],\\d+,\\d+,\\d+,\\d+\n";
  // The light list has 150 rows after the header in both formats. Two formats at once, or a watch
  // interval of 0, are usage errors.
  runCases({
      {{"lights", "--csv"}, State::Linked, 0, "axis,light,level,adc,agc\n(" + csvRow + "){150}"},
      {{"lights"}, State::Linked, 0, "axis light level  adc agc\n( +[XY] +\\d+ +\\d+ +\\d+ +\\d+\n){150}"},
      {{"lights", "--csv"}, State::NoFrame, cli::kExitNoFrame, ""},
      {{"lights", "--csv"}, State::Denied, cli::kExitNoAccess, ""},
      {{"lights", "--csv"}, State::Silent, cli::kExitNoAnswer, ""},
      {{"lights", "--csv", "--json"}, State::Linked, cli::kExitUsage, ""},
      {{"lights", "--watch", "0"}, State::Linked, cli::kExitUsage, ""},
  });
  // 96 X lights then 54 Y lights, in order, with the frame's own values.
  tessaron::test::TempHome home;
  Bench bench(State::Linked);
  // Row 0 is the header, so X lights are rows 1 to 96 and Y lights rows 97 to 150.
  const QStringList rows = bench.run({"lights", "--csv"}).out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 151);
  EXPECT_TRUE(rows[1].startsWith("X,0,"));
  EXPECT_TRUE(rows[96].startsWith("X,95,"));
  EXPECT_TRUE(rows[97].startsWith("Y,0,"));
  EXPECT_TRUE(rows[150].startsWith("Y,53,"));
  // Row 6 is X light 5. In the simulated frame its adc column is 16 times its level column.
  const QStringList x5 = rows[6].split(',');
  EXPECT_EQ(x5[3].toInt(), x5[2].toInt() * 16);
}

TEST(Commands, UnknownCommandsAndOptionsAreUsageErrors) {
  tessaron::test::TempHome home;
  Bench bench(State::Linked);
  // An unknown option, an extra argument, an unknown command and one value too many for settings
  // are all refused.
  for (const QStringList& args : {QStringList{"info", "--bogus"}, QStringList{"info", "extra"},
                                  QStringList{"frobnicate"}, QStringList{"settings", "a", "1", "2"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Result r = bench.run(args);
    EXPECT_EQ(r.code, cli::kExitUsage);
    // A usage error writes nothing to standard output.
    EXPECT_TRUE(r.out.isEmpty());
  }
}

TEST(Commands, DoctorAndFollowAreWiredIn) {
  tessaron::test::TempHome home;
  Bench bench(State::NoFrame);
  // The doctor's own option checking answers.
  EXPECT_EQ(bench.run({"doctor", "--bogus"}).code, cli::kExitUsage);
  // Setting the follow screen needs no frame; the value is stored and read back through XML_CLASS.
  const Result follow = bench.run({"rotate", "--follow", "HDMI-A-1"});
  EXPECT_EQ(follow.code, 0) << follow.err.toStdString();
  EXPECT_EQ(follow.out, "Rotation follows: HDMI-A-1\n");
  XML_CLASS store;
  EXPECT_EQ(store.read_follow().screen, "HDMI-A-1");
  // --follow without a value, or together with an angle, is a usage error. "off" stores follow_en
  // as 0.
  EXPECT_EQ(bench.run({"rotate", "--follow"}).code, cli::kExitUsage);
  EXPECT_EQ(bench.run({"rotate", "--follow", "on", "90"}).code, cli::kExitUsage);
  EXPECT_EQ(bench.run({"rotate", "--follow", "off"}).out, "Rotation follows: off\n");
  EXPECT_EQ(store.read_follow().follow_en, 0);
}

// ---- JSON --------------------------------------------------------------------

TEST(Json, EveryDocumentHoldsToTheSchemaFile) {
  // CLI_SCHEMA_FILE names the schema file. loaded() is asserted so that a missing file cannot let
  // every document pass.
  const clitest::SchemaCheck schema(QStringLiteral(CLI_SCHEMA_FILE));
  ASSERT_TRUE(schema.loaded());
  const struct {
    QStringList args;
    State state;
  } cases[] = {
      {{"info", "--json"}, State::Linked},   {{"info", "--json"}, State::NoFrame},
      {{"info", "--json"}, State::Denied},   {{"info", "--json"}, State::Silent},
      {{"rotate", "--json"}, State::Linked}, {{"rotate", "--json", "180"}, State::Linked},
      {{"settings", "--json"}, State::NoFrame}, {{"settings", "--json", "rb_ran", "5"}, State::Linked},
      {{"lights", "--json"}, State::Linked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + " / " + nameOf(c.state));
    tessaron::test::TempHome home;
    Bench bench(c.state);
    const Result r = bench.run(c.args);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    // The output must parse as JSON before its object is checked against the schema.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    // errors lists each breach of the schema and is empty for a valid document.
    const QStringList problems = schema.errors(doc.object());
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  }
}

TEST(Json, InfoCarriesTheIdentityAndTheReasonForNoLink) {
  tessaron::test::TempHome home;
  {
    Bench bench(State::Linked);
    const QJsonObject o = QJsonDocument::fromJson(bench.run({"info", "--json"}).out.toUtf8()).object();
    // A linked frame gives schema 1, a null reason and the simulated identity and node.
    EXPECT_EQ(o["schema"].toInt(), 1);
    EXPECT_TRUE(o["reason"].isNull());
    const QJsonObject id = o["frame"].toObject()["identity"].toObject();
    EXPECT_EQ(id["serial"].toString(), "DBCA12345");
    EXPECT_EQ(id["batch"].toString(), "KLVA");
    EXPECT_EQ(o["frame"].toObject()["node"].toString(), "/dev/usb/hiddev0");
  }
  {
    Bench bench(State::Denied);
    const QJsonObject o = QJsonDocument::fromJson(bench.run({"info", "--json"}).out.toUtf8()).object();
    // Without a link the reason is set and frame is null, the reverse of the linked case.
    EXPECT_EQ(o["reason"].toString(), "node-denied");
    EXPECT_TRUE(o["frame"].isNull());
  }
}

// The checker is not a rubber stamp: what the schema forbids it reports.
TEST(Json, TheCheckerRejectsWhatTheSchemaForbids) {
  const clitest::SchemaCheck schema(QStringLiteral(CLI_SCHEMA_FILE));
  tessaron::test::TempHome home;
  Bench bench(State::Linked);
  const QJsonObject good = QJsonDocument::fromJson(bench.run({"rotate", "--json"}).out.toUtf8()).object();
  // The unedited document must pass; otherwise the three failures below would prove nothing.
  ASSERT_TRUE(schema.errors(good).isEmpty());
  QJsonObject noSchema = good;
  noSchema.remove("schema");
  QJsonObject badAngle = good;
  badAngle["degrees"] = 45;
  QJsonObject extra = good;
  extra["surprise"] = true;
  // A missing schema key, an angle of 45 and an unknown key must each yield at least one error.
  for (const QJsonObject& bad : {noSchema, badAngle, extra}) EXPECT_FALSE(schema.errors(bad).isEmpty());
}

// ---- asking before a reset -----------------------------------------------------

TEST(Prepare, ResetAsksOnATerminalAndRefusesWithoutOne) {
  const struct {
    QStringList args;
    bool interactive;
    std::string typed;
    // When done is set, prepare ended the command itself with that code; otherwise runs holds the
    // arguments it hands on.
    std::optional<int> done;  // the result it ends with, or none: run these args
    QStringList runs;
  } cases[] = {
      {{"reset"}, true, "y\n", std::nullopt, {"reset", "--yes"}},
      {{"reset"}, true, "YES\n", std::nullopt, {"reset", "--yes"}},
      {{"reset"}, true, "\n", cli::kExitFailed, {}},
      {{"reset"}, true, "", cli::kExitFailed, {}},  // end of input
      {{"reset"}, false, "y\n", cli::kExitUsage, {}},
      {{"reset", "--yes"}, false, "", std::nullopt, {"reset", "--yes"}},
      {{"info"}, false, "", std::nullopt, {"info"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + (c.interactive ? " on a terminal" : " without one"));
    std::istringstream in(c.typed);
    QString prompt;
    // Input is read from `in`, and `prompt` receives any question that was asked.
    const cli::Prepared p = cli::prepare(c.args, in, c.interactive, &prompt);
    ASSERT_EQ(p.done.has_value(), c.done.has_value());
    if (c.done) {
      EXPECT_EQ(p.done->code, *c.done);
    } else {
      EXPECT_EQ(p.args, c.runs);
    }
    // Only a bare reset on a terminal prompts. "y" or "YES" turns it into reset --yes, while an
    // empty line or end of input fails. Without a terminal, a bare reset is a usage error.
    EXPECT_EQ(!prompt.isEmpty(), c.interactive && c.args == QStringList{"reset"});
  }
}

TEST(Requests, ArgumentsSurviveTheChannelAndNeverReadAsPlainMessages) {
  // Arguments that look like options, a non-ASCII one and an empty one must all round-trip through
  // the channel.
  const QStringList args{"settings", "-Close", "-W", "ünïcode", ""};
  const QString request = cli::encodeRequest(args);
  // The encoded request contains neither -C nor -W, so it cannot be taken for a plain message.
  EXPECT_FALSE(request.contains("-C"));
  EXPECT_FALSE(request.contains("-W"));
  ASSERT_TRUE(cli::decodeRequest(request).has_value());
  EXPECT_EQ(*cli::decodeRequest(request), args);
  // A raw "-W" is not a request and does not decode.
  EXPECT_FALSE(cli::decodeRequest("-W").has_value());
  const Result r{5, "out\n", "err\n"};
  // A result round-trips through encodeAnswer and decodeAnswer with its code and both texts
  // unchanged.
  const auto back = cli::decodeAnswer(cli::encodeAnswer(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->code, 5);
  EXPECT_EQ(back->out, r.out);
  EXPECT_EQ(back->err, r.err);
}

}  // namespace
