// Decoding the frame's replies (and, for the simulated frame, the host's
// commands): literal bytes in, fields out; other groups and sub-commands out
// of reach; encode and decode agreeing wherever both directions exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_bytes.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/identity_text.h"

namespace tessaron::proto {
namespace {

using test::bytes;
using test::sameReport;

// ---- Identity record --------------------------------------------------------------

// The worked example: serial bytes 5..11, batch bytes 12..17.
const Report kIdentityExample = bytes({0xFC, 0xA3, 0x80, 0x0D, 0x00, 0x01, 0x02, 0x03, 0x44, 0x33, 0x22, 0x11, 0x45,
                                       0x23, 0xA1, 0xBC, 0x0D, 0x01});

// The example traces as little-endian fields: bytes 5..7 (01 02 03) give svn 0x030201 and bytes
// 8..11 (44 33 22 11) give checksum 0x11223344. Bytes 12, 13 and the low nibble 1 of byte 14
// (0xA1) give num 0x12345. The high nibble A of byte 14, byte 15 (0xBC) and the low nibble D of
// byte 16 give date 0xDBCA. Byte 17 gives fid 1. The text helpers then print these fields in hex.
TEST(IdentityRecord, WorkedExampleGivesSerialAndBatchLines) {
  const auto id = decodeIdentity(kIdentityExample);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->svn, 0x030201u);
  EXPECT_EQ(id->checksum, 0x11223344u);
  EXPECT_EQ(id->fid, 1u);
  EXPECT_EQ(id->date, 0xDBCAu);
  EXPECT_EQ(id->num, 0x12345u);
  EXPECT_EQ(sidText(id->checksum, id->svn), "11223344 - 030201");
  EXPECT_EQ(pidText(id->fid, id->date, id->num), "KLVA - DBCA12345");
}

// One table row: set the single byte at index byte to value in an otherwise zero identity reply,
// and expect exactly the fields in expected, in the order svn, checksum, fid, date, num.
struct IdentityBitCase {
  const char* what;
  std::size_t byte;
  std::uint8_t value;
  IdentityRecord expected;
};

// One bit pattern at a time, to pin down which byte (and nibble) feeds which
// bit of which field.
TEST(IdentityRecord, BitLayoutOfEveryField) {
  // Each nibble-split byte has two rows, one per nibble, so that a shift or mask error in one half
  // shows up on its own row. The last three rows show that bytes outside the record's bit layout
  // leave every field at zero.
  const IdentityBitCase cases[] = {
      {"svn bits 0..7 from byte 5", 5, 0x01, {0x000001, 0, 0, 0, 0}},
      {"svn bits 16..23 from byte 7", 7, 0x80, {0x800000, 0, 0, 0, 0}},
      {"checksum bits 0..7 from byte 8", 8, 0x01, {0, 0x00000001, 0, 0, 0}},
      {"checksum bits 24..31 from byte 11", 11, 0x80, {0, 0x80000000, 0, 0, 0}},
      {"num bits 0..7 from byte 12", 12, 0xFF, {0, 0, 0, 0, 0x000FF}},
      {"num bits 8..15 from byte 13", 13, 0xFF, {0, 0, 0, 0, 0x0FF00}},
      {"num bits 16..19 from the low nibble of byte 14", 14, 0x0F, {0, 0, 0, 0, 0xF0000}},
      {"date bits 0..3 from the high nibble of byte 14", 14, 0xF0, {0, 0, 0, 0x000F, 0}},
      {"date bits 4..11 from byte 15", 15, 0xFF, {0, 0, 0, 0x0FF0, 0}},
      {"date bits 12..15 from the low nibble of byte 16", 16, 0x0F, {0, 0, 0, 0xF000, 0}},
      {"the high nibble of byte 16 is not used", 16, 0xF0, {0, 0, 0, 0, 0}},
      {"prefix code from byte 17", 17, 0x02, {0, 0, 2, 0, 0}},
      {"byte 18 is not part of the record", 18, 0xFF, {0, 0, 0, 0, 0}},
      {"the length byte is not used", 3, 0x7F, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // A fresh report from makeReport carries the identity group and record sub-command so that the
    // decoder accepts it; every other byte starts at zero, so only the byte set next can move a
    // field.
    Report r = makeReport(grp::kIdentity, identity::kRecord);
    r[c.byte] = c.value;
    const auto id = decodeIdentity(r);
    ASSERT_TRUE(id.has_value()) << c.what;
    EXPECT_EQ(id->svn, c.expected.svn) << c.what;
    EXPECT_EQ(id->checksum, c.expected.checksum) << c.what;
    EXPECT_EQ(id->fid, c.expected.fid) << c.what;
    EXPECT_EQ(id->date, c.expected.date) << c.what;
    EXPECT_EQ(id->num, c.expected.num) << c.what;
  }
}

// The encoder leaves the report id slot as it is, so the slot is filled before the whole-report
// comparison with the worked example, which starts with the report id.
TEST(IdentityRecord, FrameSideEncodingMatchesTheWorkedExampleAndRoundTrips) {
  const IdentityRecord example{0x030201, 0x11223344, 1, 0xDBCA, 0x12345};
  Report r = encodeIdentityReply(example);
  r[at::kReportIdSlot] = kReportId;
  EXPECT_TRUE(sameReport(r, kIdentityExample));

  // The all-ones record fills every field to its full width (24-bit svn, 20-bit num, 16-bit date),
  // so any bit dropped by a mask or shift breaks the round trip. The mixed record puts high and
  // low bits next to zero bits.
  const IdentityRecord widest{0xFFFFFF, 0xFFFFFFFF, 0xFF, 0xFFFF, 0xFFFFF};
  const IdentityRecord mixed{0x00A5A5, 0x80000001, 2, 0x1A2B, 0xC3D};
  for (const auto& id : {widest, mixed, IdentityRecord{}}) {
    // The round trip decodes a report whose report id slot is left as the encoder made it, so
    // decoding depends only on the group and sub-command bytes, not on byte 0.
    const auto back = decodeIdentity(encodeIdentityReply(id));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == id);
  }
}

// ---- Model name -------------------------------------------------------------------

TEST(ModelName, LengthByteLimitsTheText) {
  // The length byte 7 at index 3 covers exactly "TS-2200"; the trailing X and Y lie beyond it and
  // must not appear. A length of 0 then gives an empty string, not a missing value.
  Report r = bytes({0xFC, 0xA3, 0x81, 7, 0x00, 'T', 'S', '-', '2', '2', '0', '0', 'X', 'Y'});
  EXPECT_EQ(decodeModelName(r), std::optional<std::string>("TS-2200"));
  r[at::kLength] = 0;
  EXPECT_EQ(decodeModelName(r), std::optional<std::string>(""));
}

// The payload runs from byte 5 to the end of the 64-byte report, which is 59 bytes, so a length
// byte of 200 is clamped to 59.
TEST(ModelName, LengthByte200GivesAtMost59Bytes) {
  Report r = makeReport(grp::kIdentity, identity::kModel);
  r[at::kLength] = 200;
  // The value 'A' + i % 26 is never zero, so the text cannot stop early at a zero byte, and the
  // first and last characters show where reading started and ended.
  for (std::size_t i = at::kPayload; i < kReportSize; ++i) r[i] = std::uint8_t('A' + i % 26);
  const auto name = decodeModelName(r);
  ASSERT_TRUE(name.has_value());
  ASSERT_EQ(name->size(), 59u);
  // The first name byte comes from payload index 5, so it is 'F'; the last comes from index 63,
  // and 63 % 26 = 11 gives 'L'.
  EXPECT_EQ(name->front(), 'A' + 5 % 26);
  EXPECT_EQ(name->back(), 'A' + 63 % 26);
}

// A length byte larger than the name must not carry the zero padding behind
// it into the text.
TEST(ModelName, TextEndsAtTheFirstZeroByte) {
  // The encoder pads the name with zeros, so with the length byte raised to 200 only the first
  // zero byte ends the text.
  Report r = encodeModelReply("TS-2200");
  r[at::kLength] = 200;
  EXPECT_EQ(decodeModelName(r), std::optional<std::string>("TS-2200"));
}

TEST(ModelName, RoundTrip) {
  // The cases cover an empty name, embedded blanks and the full 59-byte payload, which is the
  // longest name that survives unchanged.
  for (const std::string& name : std::vector<std::string>{"TS-2200", "", "Model with blanks 42", std::string(59, 'z')}) {
    EXPECT_EQ(decodeModelName(encodeModelReply(name)), std::optional<std::string>(name));
  }
}

// ---- Decoders take only their own reply -----------------------------------------------

struct Rejection {
  // The label is streamed into failure messages so a failing row names itself.
  const char* what;
  Report report;
};

// Reports with the right group but the request's own sub-command (bit 7
// clear), or the right sub-command in another group, are not replies.
TEST(Decoders, RejectOtherGroupsAndSubCommands) {
  // Each rejection report gets the report id and a non-zero payload, so a decoder can only refuse
  // it because of its group or sub-command byte, never because the payload is empty.
  auto withSub = [](std::uint8_t group, std::uint8_t sub) {
    Report r = makeReport(group, sub);
    r[0] = kReportId;
    // The loop starts at byte 3, so the length byte also holds a non-zero value.
    for (std::size_t i = 3; i < 30; ++i) r[i] = std::uint8_t(i);  // a plausible payload
    return r;
  };
  const Rejection identity[] = {{"A3 00 request", withSub(0xA3, 0x00)},
                                {"A3 81 model", withSub(0xA3, 0x81)},
                                {"A2 80", withSub(0xA2, 0x80)},
                                {"empty read", bytes({0xFC})}};
  for (const auto& c : identity) EXPECT_FALSE(decodeIdentity(c.report).has_value()) << c.what;

  // Requests have bit 7 of the sub-command clear (0x01), while replies set it; 0x80 is the
  // identity reply in the same group, and A5 81 has the right sub-command under another group.
  const Rejection model[] = {{"A3 01 request", withSub(0xA3, 0x01)}, {"A3 80 identity", withSub(0xA3, 0x80)},
                             {"A5 81 levels", withSub(0xA5, 0x81)}};
  for (const auto& c : model) EXPECT_FALSE(decodeModelName(c.report).has_value()) << c.what;

  // Sub-command 0x85 is the ADC reply, so A2 05 (its request) and A2 87 (the light reply) must
  // both fail, as must 0x85 under group A5.
  const Rejection adc[] = {{"A2 05 request", withSub(0xA2, 0x05)}, {"A2 87 light", withSub(0xA2, 0x87)},
                           {"A5 85", withSub(0xA5, 0x85)}};
  for (const auto& c : adc) EXPECT_FALSE(decodeAdcReply(c.report).has_value()) << c.what;

  const Rejection light[] = {{"A2 07 request", withSub(0xA2, 0x07)}, {"A2 85 adc", withSub(0xA2, 0x85)},
                             {"A7 87", withSub(0xA7, 0x87)}};
  for (const auto& c : light) EXPECT_FALSE(decodeLightState(c.report).has_value()) << c.what;

  // Only A7 81 and A7 82 are rotation replies; the query, default query and set commands share the
  // group and must not decode as replies.
  const Rejection rotation[] = {{"A7 02 request", withSub(0xA7, 0x02)},
                                {"A7 01 request", withSub(0xA7, 0x01)},
                                {"A7 00 set", withSub(0xA7, 0x00)},
                                {"A7 80", withSub(0xA7, 0x80)},
                                {"A2 82", withSub(0xA2, 0x82)},
                                {"A5 81", withSub(0xA5, 0x81)}};
  for (const auto& c : rotation) EXPECT_FALSE(decodeRotation(c.report).has_value()) << c.what;

  // The counts reply is A5 80; A5 81 is a level block in the same group.
  const Rejection counts[] = {{"A5 00", withSub(0xA5, 0x00)}, {"A5 81 block", withSub(0xA5, 0x81)},
                              {"A3 80", withSub(0xA3, 0x80)}};
  for (const auto& c : counts) EXPECT_FALSE(decodeLightCounts(c.report).has_value()) << c.what;

  // Both level-block queries and the counts reply sit in group A5 next to the block replies, so
  // each must be refused by sub-command.
  const Rejection blocks[] = {{"A5 01 request", withSub(0xA5, 0x01)},
                              {"A5 02 request", withSub(0xA5, 0x02)},
                              {"A5 80 counts", withSub(0xA5, 0x80)},
                              {"A5 83", withSub(0xA5, 0x83)},
                              {"A2 81", withSub(0xA2, 0x81)}};
  for (const auto& c : blocks) EXPECT_FALSE(decodeLevelBlock(c.report).has_value()) << c.what;

  // In the older groups the reply and its command differ only in the group byte: 0x03 is the
  // right-button reply and 0x02 its parameter command, and 0x07 is the touch reply and 0x06 the
  // touch enable.
  EXPECT_FALSE(decodeRightButtonReply(withSub(0x02, 0xD0)).has_value());
  EXPECT_FALSE(decodeTouchReply(withSub(0x06, 0x01)).has_value());
  // calStepOf takes only group 0x01. The check answer must be group 0x01 with step 0x05, so both a
  // wrong step and a wrong group fail.
  EXPECT_FALSE(calStepOf(withSub(0x02, 0x01)).has_value());
  EXPECT_FALSE(decodeCalCheckAnswer(withSub(0x01, 0x04)).has_value());
  EXPECT_FALSE(decodeCalCheckAnswer(withSub(0x02, 0x05)).has_value());
}

// Frame-side decoders of the host's commands are just as strict.
TEST(Decoders, FrameSideRejectOtherCommands) {
  // These reports come straight from makeReport with no report id, as the host's commands reach
  // the simulated frame.
  EXPECT_FALSE(decodeTouchSettings(makeReport(0xA2, 0x04)).has_value());
  EXPECT_FALSE(decodeTouchSettings(makeReport(0xA7, 0x00)).has_value());
  EXPECT_FALSE(decodeRotationSet(makeReport(0xA7, 0x02)).has_value());
  EXPECT_FALSE(decodeRotationSet(makeReport(0xA2, 0x00)).has_value());
  EXPECT_FALSE(decodeAdcWrite(makeReport(0xA2, 0x05)).has_value());
  // The light command decoder takes group A2 commands; the 0x87 reply, the 0x05 ADC read and
  // sub-command 0x07 under group A5 are all refused.
  EXPECT_FALSE(decodeLightCommand(makeReport(0xA2, 0x87)).has_value());
  EXPECT_FALSE(decodeLightCommand(makeReport(0xA2, 0x05)).has_value());
  EXPECT_FALSE(decodeLightCommand(makeReport(0xA5, 0x07)).has_value());
  // Group 0x03 is the right-button query, not the parameter command in group 0x02.
  EXPECT_FALSE(decodeRightButtonParams(makeReport(0x03)).has_value());
}

// ---- Calibration ------------------------------------------------------------------

struct DeviationCase {
  // b4 and b5 are the raw end-notice bytes 4 and 5, read as signed 8-bit values.
  std::uint8_t b4, b5;
  int deviation;
};

TEST(Calibration, DeviationIsHalfTheSumOfTheMagnitudes) {
  // Worked cases: 0xFE is -2, so (2 + 3) / 2 = 2; -128 and 127 give 255 / 2 = 127; 0x80 twice
  // gives 256 / 2 = 128, which fits only because the result is an int and not a byte.
  const DeviationCase cases[] = {
      {0xFE, 0x03, 2},    // -2 and 3: accuracy 98
      {0x80, 0x7F, 127},  // -128 and 127
      {0x06, 0x06, 6},    // too large
      {0x05, 0x05, 5},    // still good
      {0xFB, 0x05, 5},
      {0x00, 0x00, 0},
      {0xFF, 0x00, 0},  // halved towards zero
      {0x80, 0x80, 128},
  };
  for (const auto& c : cases) {
    // An end notice is group 0x01 with step 0xFF at byte 2, then byte 3 zero and the two deviation
    // bytes at 4 and 5.
    Report end = bytes({0xFC, 0x01, 0xFF, 0x00, c.b4, c.b5});
    EXPECT_EQ(calDeviation(end), c.deviation) << std::hex << int(c.b4) << " " << int(c.b5);
    // The frame-side end notice, once given the report id, must equal the literal report byte for
    // byte, so encode and decode agree on where the two bytes sit.
    EXPECT_TRUE(sameReport(withReportId(encodeCalEndNotice(c.b4, c.b5)), end));
  }
}

TEST(Calibration, StepOfAnyCalibrationReport) {
  // calStepOf returns byte 2 of any group 0x01 report, whether a plain step, a point or the end
  // notice with step 0xFF.
  EXPECT_EQ(calStepOf(bytes({0xFC, 0x01, 0x00})), std::optional<std::uint8_t>(0));
  EXPECT_EQ(calStepOf(bytes({0xFC, 0x01, 0x03})), std::optional<std::uint8_t>(3));
  EXPECT_EQ(calStepOf(bytes({0xFC, 0x01, 0xFF, 0x00, 0xFE, 0x03})), std::optional<std::uint8_t>(0xFF));
  // A notice encoded without withReportId keeps byte 0 at zero; cal::kCheck is step 5.
  EXPECT_TRUE(sameReport(encodeCalNotice(cal::kCheck), bytes({0x00, 0x01, 0x05})));
}

TEST(Calibration, CheckAnswerRoundTripsIncludingNegativeValues) {
  // The cases include negative origins for screens left of and above the primary one, and the
  // 16-bit extremes -32768 and 32767, so every value must travel as a signed 16-bit quantity.
  const CalGeometry cases[] = {{0, 0, 1920, 1080, 1920, 1080},
                               {1920, 0, 1280, 1024, 3200, 1080},
                               {-1280, -1024, 1280, 1024, 3200, 2104},
                               {-32768, 32767, 0, 0, 0, 0}};
  for (const auto& g : cases) {
    const auto back = decodeCalCheckAnswer(withReportId(encodeCalCheckAnswer(g)));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == g) << g.startX << "," << g.startY;
  }
  // The Windows check answer carries no geometry.
  const auto bare = decodeCalCheckAnswer(bytes({0xFC, 0x01, 0x05}));
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(*bare == CalGeometry{});
}

// ---- Touch settings and rotation (frame side) -------------------------------------------

TEST(TouchSettingsCommand, RoundTrip) {
  // Four fields are moved away from their defaults, including a duration above 255 that needs both
  // of its bytes.
  TouchSettings changed;
  changed.allEn = 0;
  changed.rbDuration = 2500;
  changed.rbRan = 5;
  changed.wheelSen = 1;
  for (const auto& s : {TouchSettings{}, changed}) {
    const auto back = decodeTouchSettings(encodeTouchSettings(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == s);
  }
}

TEST(Rotation, RepliesCarryTheCodeInByte5) {
  // Sub-command 0x82 is the current rotation and 0x81 the default; isDefault comes only from that
  // choice, and the code is read from byte 5.
  const auto current = decodeRotation(bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x03}));
  ASSERT_TRUE(current.has_value());
  EXPECT_FALSE(current->isDefault);
  EXPECT_EQ(current->code, 3);
  const auto def = decodeRotation(bytes({0xFC, 0xA7, 0x81, 0x01, 0x00, 0x02}));
  ASSERT_TRUE(def.has_value());
  EXPECT_TRUE(def->isDefault);
  EXPECT_EQ(def->code, 2);
  // A code outside 0..3 is passed on as it is; the caller shows it as unknown.
  EXPECT_EQ(decodeRotation(bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x07}))->code, 7);
}

TEST(Rotation, RoundTrips) {
  // Each code 0..3 is checked through the set command and through both reply sub-commands, so
  // isDefault and code cannot bleed into each other.
  for (std::uint8_t code = 0; code <= 3; ++code) {
    EXPECT_EQ(decodeRotationSet(encodeRotationSet(code)), std::optional<std::uint8_t>(code));
    for (bool isDefault : {false, true}) {
      const auto back = decodeRotation(encodeRotationReply(isDefault, code));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->isDefault, isDefault);
      EXPECT_EQ(back->code, code);
    }
  }
}

// ---- ADC line settings and lights -----------------------------------------------------

TEST(AdcSettings, ReplyFieldsAndCounts) {
  // Traced: length 0x10, then six 16-bit little-endian settings in bytes 5..16 (0x0ED8, 0x0FA0,
  // 0x0BB8, 0x0C80, 0x03E8, 0x0258), then xTotal 0x01F4 = 500 in bytes 17..18 and yTotal 0x015E =
  // 350 in bytes 19..20.
  const Report r = bytes({0xFC, 0xA2, 0x85, 0x10, 0x00, 0xD8, 0x0E, 0xA0, 0x0F, 0xB8, 0x0B, 0x80, 0x0C, 0xE8, 0x03,
                          0x58, 0x02, 0xF4, 0x01, 0x5E, 0x01});
  const auto a = decodeAdcReply(r);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->adc == kDefaultAdc);
  EXPECT_EQ(a->xTotal, 500);
  EXPECT_EQ(a->yTotal, 350);
  // The frame-side encoder leaves byte 0 at zero, so the report id is written before the whole
  // report is compared with the literal.
  Report encoded = encodeAdcReply(*a);
  encoded[0] = kReportId;
  EXPECT_TRUE(sameReport(encoded, r));
}

TEST(AdcSettings, WriteRoundTripsFullRange) {
  // 0, 0xFFFF, 0x8000 and 0x7FFF check both bytes and the top bit of each 16-bit field; the last
  // two pin the byte order.
  const AdcSettings values{0, 0xFFFF, 0x8000, 0x7FFF, 0x0102, 0xFEDC};
  const auto back = decodeAdcWrite(encodeAdcWrite(values));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == values);
}

TEST(LightState, ReplyFields) {
  // Traced: byte 5 axis 1, bytes 6..7 light 0x012C = 300, byte 8 offset 0xFD = -3 as a signed
  // byte, byte 9 agc, bytes 10..11 adc 0x0ABC, bytes 12..13 org 0x0FFF, byte 14 the disabled flag
  // 0x02.
  const Report r = bytes({0xFC, 0xA2, 0x87, 0x0A, 0x00, 0x01, 0x2C, 0x01, 0xFD, 0x20, 0xBC, 0x0A, 0xFF, 0x0F, 0x02});
  const auto s = decodeLightState(r);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->axis, kAxisX);
  EXPECT_EQ(s->light, 300);
  EXPECT_EQ(s->offset, -3);
  EXPECT_EQ(s->agc, 0x20);
  EXPECT_EQ(s->adc, 0x0ABC);
  EXPECT_EQ(s->org, 0x0FFF);
  EXPECT_TRUE(s->disabled);  // any non-zero byte 14
  // Only byte 14 changes, so the flag alone follows it.
  Report enabled = r;
  enabled[14] = 0;
  EXPECT_FALSE(decodeLightState(enabled)->disabled);
}

TEST(LightState, RoundTrip) {
  // The third case uses axis 0, the most negative offset -128, and adc and org values of 1 and 2
  // that would show swapped bytes.
  const LightState cases[] = {{kAxisX, 300, -3, 0x20, 0x0ABC, 0x0FFF, true},
                              {kAxisY, 0, 50, 255, 0, 4095, false},
                              {0, 7, -128, 0, 1, 2, false}};
  for (const auto& s : cases) {
    const auto back = decodeLightState(encodeLightState(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->axis, s.axis);
    EXPECT_EQ(back->light, s.light);
    EXPECT_EQ(back->offset, s.offset);
    EXPECT_EQ(back->agc, s.agc);
    EXPECT_EQ(back->adc, s.adc);
    EXPECT_EQ(back->org, s.org);
    EXPECT_EQ(back->disabled, s.disabled);
  }
}

TEST(LightCommands, FrameSideDecodesEachCommand) {
  // value holds the signed offset for the offset command, 0 for the query and the flag as 1 or 0
  // for the enable command.
  struct Case {
    Report cmd;
    std::uint8_t sub, axis;
    std::uint16_t light;
    int value;
  };
  const Case cases[] = {
      {encodeLightOffset(kAxisX, 300, -3), settings::kLightOffset, kAxisX, 300, -3},
      {encodeLightOffset(kAxisY, 1, 50), settings::kLightOffset, kAxisY, 1, 50},
      {encodeLightQuery(kAxisY, 499), settings::kLightQuery, kAxisY, 499, 0},
      {encodeLightEnable(kAxisX, 2, true), settings::kLightEnable, kAxisX, 2, 1},
      {encodeLightEnable(kAxisX, 2, false), settings::kLightEnable, kAxisX, 2, 0},
  };
  for (const auto& c : cases) {
    // These commands get the report id first, so the frame-side decoder also accepts the report id
    // form.
    const auto d = decodeLightCommand(withReportId(c.cmd));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->sub, c.sub);
    EXPECT_EQ(d->axis, c.axis);
    EXPECT_EQ(d->light, c.light);
    EXPECT_EQ(d->value, c.value);
  }
}

TEST(LightLevels, CountsFromBytes5To8) {
  // xTotal is bytes 5..6 (0x0060 = 96) and yTotal bytes 7..8 (0x0136 = 310), both little-endian.
  const Report r = bytes({0xFC, 0xA5, 0x80, 0x04, 0x00, 0x60, 0x00, 0x36, 0x01});
  const auto c = decodeLightCounts(r);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->xTotal, 96);
  EXPECT_EQ(c->yTotal, 0x136);
  Report encoded = encodeLightCounts(*c);
  encoded[0] = kReportId;
  EXPECT_TRUE(sameReport(encoded, r));
}

TEST(LightLevels, EntryKAtBytes2kPlus5And2kPlus6) {
  // Entry k sits at levelByte(k) = 2k + 5 and agcByte(k) = 2k + 6; k = 1 gives 7 and 8, and the
  // last entry, k = 27, gives 59 and 60.
  EXPECT_EQ(levelByte(1), 7u);
  EXPECT_EQ(agcByte(1), 8u);
  EXPECT_EQ(levelByte(27), 59u);
  EXPECT_EQ(agcByte(27), 60u);

  // Byte i holds i, so every entry shows where it was read from.
  Report r = makeReport(grp::kLevels, levels::kXBlock);
  r[0] = kReportId;
  // 56 bytes are the two bytes of first plus 27 entries of two bytes, ending at byte 60.
  r[at::kLength] = 56;
  for (std::size_t i = at::kPayload; i < kReportSize; ++i) r[i] = std::uint8_t(i);
  const auto b = decodeLevelBlock(r);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->axis, kAxisX);
  // first is little-endian from bytes 5 and 6, so it reads 0x0605 here.
  EXPECT_EQ(b->first, 5 | (6 << 8));
  for (int k = 1; k <= kLevelEntries; ++k) {
    EXPECT_EQ(b->entries[std::size_t(k - 1)].level, 2 * k + 5) << k;
    EXPECT_EQ(b->entries[std::size_t(k - 1)].agc, 2 * k + 6) << k;
  }
}

TEST(LightLevels, BlockEncodingFillsBytes5To60Only) {
  LevelBlock b;
  b.axis = kAxisY;
  b.first = 0x0136;
  // Entry k gets level k and agc 100 + k, so each byte written can be traced back to its entry.
  for (int k = 1; k <= kLevelEntries; ++k) b.entries[std::size_t(k - 1)] = {std::uint8_t(k), std::uint8_t(100 + k)};
  const Report r = encodeLevelBlock(b);
  EXPECT_EQ(r[1], 0xA5);
  EXPECT_EQ(r[2], 0x82);
  EXPECT_EQ(r[5], 0x36);
  EXPECT_EQ(r[6], 0x01);
  EXPECT_EQ(r[7], 1);
  EXPECT_EQ(r[8], 101);
  EXPECT_EQ(r[59], 27);
  EXPECT_EQ(r[60], 127);
  // Bytes 61..63 lie past the last entry and must stay zero.
  for (std::size_t i = 61; i < kReportSize; ++i) EXPECT_EQ(r[i], 0) << i;

  const auto back = decodeLevelBlock(r);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->axis, kAxisY);
  EXPECT_EQ(back->first, b.first);
  for (int k = 1; k <= kLevelEntries; ++k) {
    EXPECT_EQ(back->entries[std::size_t(k - 1)].level, k);
    EXPECT_EQ(back->entries[std::size_t(k - 1)].agc, 100 + k);
  }
}

// ---- Older groups ---------------------------------------------------------------------

TEST(OlderGroups, RightButtonReplyUsesBytes2To6And8) {
  // Duration is bytes 2..5 little-endian (0x07D0 = 2000 ms), range is byte 6, byte 7 (0x55) is
  // skipped, and byte 8 gives the on flag.
  const auto s = decodeRightButtonReply(bytes({0xFC, 0x03, 0xD0, 0x07, 0x00, 0x00, 0x03, 0x55, 0x01}));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->durationMs, 2000u);
  EXPECT_EQ(s->range, 3);
  EXPECT_TRUE(s->on);
  // With byte 7 at 1 and byte 8 at 0 the result is off, which shows the flag comes from byte 8.
  EXPECT_FALSE(decodeRightButtonReply(bytes({0xFC, 0x03, 0xD0, 0x07, 0x00, 0x00, 0x03, 0x01, 0x00}))->on);
}

TEST(OlderGroups, RightButtonRoundTrips) {
  // The duration 0x01020304 has a distinct non-zero value in each of its four bytes.
  const RightButtonState s{0x01020304, 5, true};
  const auto reply = decodeRightButtonReply(encodeRightButtonReply(s));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->durationMs, s.durationMs);
  EXPECT_EQ(reply->range, s.range);
  EXPECT_TRUE(reply->on);
  // The parameter command carries only duration and range, and decodes back through the frame-side
  // decoder.
  const auto params = decodeRightButtonParams(encodeRightButtonParams(2500, 1));
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->durationMs, 2500u);
  EXPECT_EQ(params->range, 1);
}

TEST(OlderGroups, TouchReplyByte2) {
  EXPECT_EQ(decodeTouchReply(bytes({0xFC, 0x07, 0x01})), std::optional<bool>(true));
  EXPECT_EQ(decodeTouchReply(bytes({0xFC, 0x07, 0x00})), std::optional<bool>(false));
  // Any non-zero byte 2 counts as on, so 0x80 is true.
  EXPECT_EQ(decodeTouchReply(bytes({0xFC, 0x07, 0x80})), std::optional<bool>(true));
  EXPECT_EQ(decodeTouchReply(encodeTouchReply(false)), std::optional<bool>(false));
  EXPECT_EQ(decodeTouchReply(encodeTouchReply(true)), std::optional<bool>(true));
}

TEST(OlderGroups, ModeFlagIsByte5WhateverBytes1And2Say) {
  // modeFlagOf reads byte 5 with no check of group or sub-command, so unrelated bytes 1 and 2
  // still give a flag.
  EXPECT_EQ(modeFlagOf(bytes({0xFC, 0x08, 0x00, 0x00, 0x00, 0x01})), 1);
  EXPECT_EQ(modeFlagOf(bytes({0xFC, 0x55, 0x66, 0x00, 0x00, 0x03})), 3);
  // The bytes after the ones listed are zero, so a two-byte report yields flag 0.
  EXPECT_EQ(modeFlagOf(bytes({0xFC, 0x08})), 0);
  EXPECT_EQ(modeFlagOf(encodeModeFlagReply(kModeMultiTouch)), kModeMultiTouch);
}

}  // namespace
}  // namespace tessaron::proto
