// Every command the host sends, compared whole against the bytes the frame
// expects. Linux senders leave byte 0 at 0; the Windows forms carry 0xFC.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "report_bytes.h"
#include "tessaron/protocol/codec.h"

namespace tessaron::proto {
namespace {

using test::bytes;
using test::sameReport;

// name is both the printed label and the generated test name, so it must be unique and made only
// of letters, digits and underscores, as googletest requires.
struct EncodeCase {
  std::string name;
  Report actual;
  Report expected;
};

// Defaults apart from the duration; 4000 becomes 0x0FA0, sent as A0 0F in bytes 7..8.
TouchSettings touchWith(int rbDuration) {
  TouchSettings s;
  s.rbDuration = rbDuration;
  return s;
}

// Every field is moved away from its default, so each byte in the expected report can be traced to
// one field; 500 ms is sent as F4 01.
TouchSettings touchAllOff() {
  TouchSettings s;
  s.allEn = 0;
  s.rbEn = 0;
  s.rbDuration = 500;
  s.rbRan = 1;
  s.wheelEn = 0;
  s.wheelSen = 3;
  return s;
}

// Cases built without withReportId expect byte 0 to be zero. Those wrapped in withReportId expect
// 0xFC there, with the rest of the report unchanged.
std::vector<EncodeCase> commandCases() {
  return {
      // Identity, model, reset.
      {"IdentityQuery", encodeIdentityQuery(), bytes({0x00, 0xA3, 0x00})},
      {"ModelQuery", encodeModelQuery(), bytes({0x00, 0xA3, 0x01})},
      {"BeforeReset", encodeBeforeReset(), bytes({0x00, 0xA2, 0x03})},
      {"Reset", encodeReset(), bytes({0x00, 0x10, 0x00})},
      {"ResetWindows", withReportId(encodeReset()), bytes({0xFC, 0x10})},
      // Calibration steps without payload.
      {"CalStart", encodeCalStep(cal::kBegin), bytes({0x00, 0x01, 0x00})},
      {"CalPoint1Linux", encodeCalStep(1), bytes({0x00, 0x01, 0x01})},
      {"CalPoint4Linux", encodeCalStep(4), bytes({0x00, 0x01, 0x04})},
      {"CalCheckWindows", withReportId(encodeCalStep(cal::kCheck)), bytes({0xFC, 0x01, 0x05})},
      {"CalReset", encodeCalReset(), bytes({0x00, 0x01, 0x06})},
      {"CalResetWindows", withReportId(encodeCalReset()), bytes({0xFC, 0x01, 0x06})},
      {"CalSave", encodeCalSave(), bytes({0x00, 0x01, 0xFF})},
      // Windows answers to the point notices: target in sixteenths, X byte 4, Y byte 8.
      {"CalPoint1Windows", withReportId(encodeCalPointAnswerWindows(1)),
       bytes({0xFC, 0x01, 0x01, 0x00, 2, 0x00, 0x00, 0x00, 2})},
      {"CalPoint2Windows", withReportId(encodeCalPointAnswerWindows(2)),
       bytes({0xFC, 0x01, 0x02, 0x00, 14, 0x00, 0x00, 0x00, 2})},
      {"CalPoint3Windows", withReportId(encodeCalPointAnswerWindows(3)),
       bytes({0xFC, 0x01, 0x03, 0x00, 14, 0x00, 0x00, 0x00, 14})},
      {"CalPoint4Windows", withReportId(encodeCalPointAnswerWindows(4)),
       bytes({0xFC, 0x01, 0x04, 0x00, 2, 0x00, 0x00, 0x00, 14})},
      // Linux check answer: six 16-bit values from byte 3.
      {"CalCheckSingleScreen", encodeCalCheckAnswer({0, 0, 1920, 1080, 1920, 1080}),
       bytes({0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x80, 0x07, 0x38, 0x04, 0x80, 0x07, 0x38, 0x04})},
      {"CalCheckSecondScreen", encodeCalCheckAnswer({1920, 0, 1280, 1024, 3200, 1080}),
       bytes({0x00, 0x01, 0x05, 0x80, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04, 0x80, 0x0C, 0x38, 0x04})},
      {"CalCheckScreenLeftAndAbove", encodeCalCheckAnswer({-1280, -1, 1280, 1024, 3200, 1081}),
       bytes({0x00, 0x01, 0x05, 0x00, 0xFB, 0xFF, 0xFF, 0x00, 0x05, 0x00, 0x04, 0x80, 0x0C, 0x39, 0x04})},
      // Touch settings: length byte 5 although the payload fills bytes 5..11.
      {"TouchSettingsDefaults", encodeTouchSettings(TouchSettings{}),
       bytes({0x00, 0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0xDC, 0x05, 0x03, 0x01, 0x02})},
      {"TouchSettings4000ms", encodeTouchSettings(touchWith(4000)),
       bytes({0x00, 0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0xA0, 0x0F, 0x03, 0x01, 0x02})},
      {"TouchSettingsAllOff", encodeTouchSettings(touchAllOff()),
       bytes({0x00, 0xA2, 0x00, 0x05, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x01, 0x00, 0x03})},
      // Rotation.
      {"RotationSet90", encodeRotationSet(1), bytes({0x00, 0xA7, 0x00, 0x02, 0x00, 0x01})},
      {"RotationSet270", encodeRotationSet(3), bytes({0x00, 0xA7, 0x00, 0x02, 0x00, 0x03})},
      {"RotationSet0", encodeRotationSet(0), bytes({0x00, 0xA7, 0x00, 0x02})},
      {"RotationQuery", encodeRotationQuery(), bytes({0x00, 0xA7, 0x02, 0x00})},
      {"RotationDefaultQuery", encodeRotationDefaultQuery(), bytes({0x00, 0xA7, 0x01})},
      // ADC line settings and lights.
      {"AdcRead", encodeAdcRead(), bytes({0x00, 0xA2, 0x05, 0x00})},
      {"AdcWriteDefaults", encodeAdcWrite(kDefaultAdc),
       bytes({0x00, 0xA2, 0x04, 0x0C, 0x00, 0xD8, 0x0E, 0xA0, 0x0F, 0xB8, 0x0B, 0x80, 0x0C, 0xE8, 0x03, 0x58,
              0x02})},
      {"LightOffsetMinus3", encodeLightOffset(kAxisX, 300, -3),
       bytes({0x00, 0xA2, 0x06, 0x04, 0x00, 0x01, 0x2C, 0x01, 0xFD})},
      {"LightOffsetPlus50", encodeLightOffset(kAxisY, 7, 50),
       bytes({0x00, 0xA2, 0x06, 0x04, 0x00, 0x02, 0x07, 0x00, 0x32})},
      {"LightQuery", encodeLightQuery(kAxisY, 5), bytes({0x00, 0xA2, 0x07, 0x03, 0x00, 0x02, 0x05, 0x00})},
      {"LightDisable", encodeLightEnable(kAxisX, 300, true),
       bytes({0x00, 0xA2, 0x08, 0x04, 0x00, 0x01, 0x2C, 0x01, 0x01})},
      {"LightEnable", encodeLightEnable(kAxisX, 300, false), bytes({0x00, 0xA2, 0x08, 0x04, 0x00, 0x01, 0x2C, 0x01})},
      {"LevelsQueryX", encodeLevelsQuery(kAxisX), bytes({0x00, 0xA5, 0x01, 0x00})},
      {"LevelsQueryY", encodeLevelsQuery(kAxisY), bytes({0x00, 0xA5, 0x02, 0x00})},
      // Older groups of the Windows tool.
      {"RightButtonParams", withReportId(encodeRightButtonParams(1500, 5)),
       bytes({0xFC, 0x02, 0xDC, 0x05, 0x00, 0x00, 0x05, 0x03})},
      {"RightButtonQuery", withReportId(encodeRightButtonQuery()), bytes({0xFC, 0x03})},
      {"RightButtonOff", withReportId(encodeRightButtonEnable(false)), bytes({0xFC, 0x04, 0x00, 0x01})},
      {"TouchOff", withReportId(encodeTouchEnable(false)), bytes({0xFC, 0x06, 0x00})},
      {"TouchQuery", withReportId(encodeTouchQuery()), bytes({0xFC, 0x07})},
      {"ModeFlagQuery", withReportId(encodeModeFlagQuery()), bytes({0xFC, 0x08})},
      {"TouchModeSingle", withReportId(encodeTouchMode(true)), bytes({0xFC, 0x30, 0x00, 0x01, 0x00, 0x01})},
      {"TouchModeMulti", withReportId(encodeTouchMode(false)), bytes({0xFC, 0x30, 0x00, 0x01, 0x00, 0x03})},
      {"KeepAlive", withReportId(encodeKeepAlive()), bytes({0xFC, 0xFF, 0x01})},
  };
}

// Failures name the case, not 160 bytes of the parameter.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// Each parameter is one EncodeCase from commandCases; the fixture adds nothing beyond the
// parameter.
class EncodedCommand : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodedCommand, MatchesTheFrameBytes) {
  // sameReport compares whole reports, so a stray byte anywhere fails the case, not only a wrong
  // listed byte.
  EXPECT_TRUE(sameReport(GetParam().actual, GetParam().expected));
}

// The name generator returns each case's name, so every instantiated test is named after its
// command.
INSTANTIATE_TEST_SUITE_P(Commands, EncodedCommand, ::testing::ValuesIn(commandCases()),
                         [](const ::testing::TestParamInfo<EncodeCase>& p) { return p.param.name; });

// The reset to defaults for frames below release 0x2005, as the Windows tool
// sends it: one report after the other, each zero after the bytes listed.
TEST(ResetToDefaultsSequence, OlderFirmwareSequenceBytes) {
  // Each report is built with the ordinary encoders; only the order and the chosen values (2000
  // ms, range 3, both enables on) make up the sequence.
  const Report sent[] = {
      withReportId(encodeDefaultsResetStart()),
      withReportId(encodeRightButtonParams(2000, 3)),
      withReportId(encodeRightButtonEnable(true)),
      withReportId(encodeTouchEnable(true)),
  };
  const Report expected[] = {
      bytes({0xFC, 0x01, 0x10}),
      bytes({0xFC, 0x02, 0xD0, 0x07, 0x00, 0x00, 0x03, 0x03}),
      bytes({0xFC, 0x04, 0x01, 0x01}),
      bytes({0xFC, 0x06, 0x01}),
  };
  // The two arrays pair up by index, and the index in the message shows which step of the sequence
  // differs.
  for (std::size_t i = 0; i < std::size(sent); ++i) EXPECT_TRUE(sameReport(sent[i], expected[i])) << "command " << i;
}

// Each value goes out as its low 8 bits (16 for the duration); nothing spills
// into the neighbouring bytes.
TEST(TouchSettingsCommand, OutOfRangeValuesKeepTheirLowBits) {
  // 0x101 keeps its low byte 0x01. 0x12345 keeps 0x2345, sent as 45 23, and byte 9 still holds the
  // default range 3. -1 becomes 0xFF.
  TouchSettings s;
  s.allEn = 0x101;
  s.rbDuration = 0x12345;
  s.wheelSen = -1;
  EXPECT_TRUE(sameReport(encodeTouchSettings(s),
                         bytes({0x00, 0xA2, 0x00, 0x05, 0x00, 0x01, 0x01, 0x45, 0x23, 0x03, 0x01, 0xFF})));
}

TEST(CalibrationTargets, SixteenthsOnlyForPointsOneToFour) {
  // Only points 1 to 4 have targets, so 0, 5 and -1 give no value; point 3 is the corner at 14/16
  // on both axes.
  EXPECT_FALSE(calTargetSixteenths(0).has_value());
  EXPECT_FALSE(calTargetSixteenths(5).has_value());
  EXPECT_FALSE(calTargetSixteenths(-1).has_value());
  ASSERT_TRUE(calTargetSixteenths(3).has_value());
  EXPECT_EQ(calTargetSixteenths(3)->x, 14);
  EXPECT_EQ(calTargetSixteenths(3)->y, 14);
}

// A model name longer than the payload is cut to 59 bytes, and the report
// stays 64 bytes with the length byte saying so.
TEST(ModelReply, LongNameIsCutTo59Bytes) {
  const std::string longName(80, 'M');
  // 80 characters exceed the 59 payload bytes from byte 5 to 63, so bytes 5..63 are all 'M' and
  // the length byte reads 59.
  const Report r = encodeModelReply(longName);
  EXPECT_EQ(r[at::kLength], 59);
  for (std::size_t i = at::kPayload; i < kReportSize; ++i) EXPECT_EQ(r[i], 'M') << i;
  // A short name is followed by zero padding, and its length byte gives the real length, 7.
  EXPECT_TRUE(sameReport(encodeModelReply("TS-2200"),
                         bytes({0x00, 0xA3, 0x81, 0x07, 0x00, 'T', 'S', '-', '2', '2', '0', '0'})));
}

}  // namespace
}  // namespace tessaron::proto
