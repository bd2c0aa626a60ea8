// The frame's answers in the newer groups: identity and model, rotation, ADC
// line settings, single lights and the level blocks going round the edge.
#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace tessaron::sim {
namespace {

namespace p = tessaron::proto;
using test::answers;
using test::ask;
using test::bytes;
using test::drain;
using test::sameReport;

// Levels that show which light they belong to: X lights 0.., Y lights 100..
p::LevelEntry indexCurve(std::uint8_t axis, std::uint16_t light) {
  // Level is the light index, plus 100 on Y, and agc is 20 plus the axis, so each entry shows
  // which light it came from; for example, X light 5 gets level 5. The uint8_t cast keeps only the
  // low byte, so the pattern holds only while the index plus 100 stays below 256. The tests use at
  // most 96 X and 54 Y lights.
  return {std::uint8_t(light + (axis == p::kAxisY ? 100 : 0)), std::uint8_t(20 + axis)};
}

// The index curve lets level blocks be checked entry by entry. The default rotation of 1 is what
// the rotation and unknown-command tests read back before any set.
FrameConfig testConfig() {
  FrameConfig c;
  c.levelCurve = indexCurve;
  c.defaultRotation = 1;
  return c;
}

class SimReplies : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each test starts from a fresh frame and no
  // rotation, offset or disabled light carries over.
  SimFrame frame{testConfig()};
};

// ---- Identity and model -------------------------------------------------------------

TEST_F(SimReplies, IdentityQueryGetsTheRecordInEitherForm) {
  // The whole record is expected byte for byte. The second check shows the query is answered the
  // same whether or not byte 0 holds the report ID.
  const p::Report record = bytes({0xFC, 0xA3, 0x80, 0x0D, 0x00, 0x01, 0x02, 0x03, 0x44, 0x33, 0x22, 0x11, 0x45, 0x23,
                                  0xA1, 0xBC, 0x0D, 0x01});
  EXPECT_TRUE(answers(frame, p::encodeIdentityQuery(), {record}));
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeIdentityQuery()), {record}));
}

TEST_F(SimReplies, ModelQueryGetsTheName) {
  EXPECT_TRUE(answers(frame, p::encodeModelQuery(),
                      {bytes({0xFC, 0xA3, 0x81, 0x07, 0x00, 'T', 'S', '-', '2', '2', '0', '0'})}));

  // A 70-character name decodes as 59 characters, so the frame cuts the name to what its reply
  // carries.
  FrameConfig longName;
  longName.modelName = std::string(70, 'N');
  SimFrame other(longName);
  const auto model = p::decodeModelName(ask(other, p::encodeModelQuery()));
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(*model, std::string(59, 'N'));
}

// ---- Rotation ---------------------------------------------------------------------------

TEST_F(SimReplies, RotationSetThenQueried) {
  // Before any set, the last byte holds the default rotation 1 from testConfig.
  EXPECT_TRUE(answers(frame, p::encodeRotationQuery(), {bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x01})}));
  EXPECT_TRUE(answers(frame, p::encodeRotationSet(2), {}));  // a set is not answered
  EXPECT_EQ(frame.rotation(), 2);
  EXPECT_TRUE(answers(frame, p::encodeRotationQuery(), {bytes({0xFC, 0xA7, 0x82, 0x01, 0x00, 0x02})}));
  // The default stays what the frame was built with.
  EXPECT_TRUE(answers(frame, p::encodeRotationDefaultQuery(), {bytes({0xFC, 0xA7, 0x81, 0x01, 0x00, 0x01})}));
}

// Code 3 is taken, while 4 and 0xFF are dropped without touching it. The accessor and the query
// both still give 3.
TEST_F(SimReplies, RotationCodeOutsideZeroToThreeIsIgnored) {
  frame.receive(p::encodeRotationSet(3));
  frame.receive(p::encodeRotationSet(4));
  frame.receive(p::encodeRotationSet(0xFF));
  EXPECT_EQ(frame.rotation(), 3);
  EXPECT_EQ(p::decodeRotation(ask(frame, p::encodeRotationQuery()))->code, 3);
}

// ---- ADC line settings ----------------------------------------------------------------------

TEST_F(SimReplies, AdcReadGivesSettingsAndCounts) {
  // The default reply is checked whole, and its totals are the 96 and 54 that AdcWriteIsReadBack
  // reads.
  EXPECT_TRUE(answers(frame, p::encodeAdcRead(),
                      {bytes({0xFC, 0xA2, 0x85, 0x10, 0x00, 0xD8, 0x0E, 0xA0, 0x0F, 0xB8, 0x0B, 0x80, 0x0C, 0xE8, 0x03,
                              0x58, 0x02, 0x60, 0x00, 0x36, 0x00})}));
  // Only the totals follow setLightCounts; the ADC settings in the reply do not change.
  frame.setLightCounts(500, 350);
  const auto reply = p::decodeAdcReply(ask(frame, p::encodeAdcRead()));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->xTotal, 500);
  EXPECT_EQ(reply->yTotal, 350);
}

TEST_F(SimReplies, AdcWriteIsReadBack) {
  // The write gets no answer but is stored whole. No setLightCounts was called, so the totals stay
  // at the default 96 and 54.
  const p::AdcSettings written{3700, 4095, 2900, 3300, 900, 700};
  EXPECT_TRUE(answers(frame, p::encodeAdcWrite(written), {}));
  EXPECT_TRUE(frame.adc() == written);
  const auto reply = p::decodeAdcReply(ask(frame, p::encodeAdcRead()));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->adc == written);
  EXPECT_EQ(reply->xTotal, 96);
  EXPECT_EQ(reply->yTotal, 54);
}

// ---- Single lights ------------------------------------------------------------------------

TEST_F(SimReplies, OffsetAndDisableShowInTheLightReply) {
  // An untouched light echoes its address, with offset 0 and not disabled.
  const auto before = p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisX, 10)));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->axis, p::kAxisX);
  EXPECT_EQ(before->light, 10);
  EXPECT_EQ(before->offset, 0);
  EXPECT_FALSE(before->disabled);

  // An offset of 4 raises the reported agc by exactly 4 over the value before, so the offset is
  // added into agc.
  EXPECT_TRUE(answers(frame, p::encodeLightOffset(p::kAxisX, 10, 4), {}));
  const auto raised = p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisX, 10)));
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->offset, 4);
  EXPECT_EQ(raised->agc, before->agc + 4);
  EXPECT_EQ(frame.light(p::kAxisX, 10).offset, 4);

  // The -3 replaces the earlier 4 rather than adding to it. Byte 8 carries it as a
  // two's-complement byte, 0xFD.
  frame.receive(p::encodeLightOffset(p::kAxisX, 10, -3));
  const p::Report lowered = ask(frame, p::encodeLightQuery(p::kAxisX, 10));
  EXPECT_EQ(lowered[8], 0xFD);  // signed offset byte

  // Passing true here marks the light disabled, as both the query and frame.light show. Passing
  // false clears it again.
  EXPECT_TRUE(answers(frame, p::encodeLightEnable(p::kAxisY, 3, true), {}));
  EXPECT_TRUE(p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisY, 3)))->disabled);
  EXPECT_TRUE(frame.light(p::kAxisY, 3).disabled);
  // The same index on the other axis is a different light.
  EXPECT_FALSE(p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisX, 3)))->disabled);

  frame.receive(p::encodeLightEnable(p::kAxisY, 3, false));
  EXPECT_FALSE(p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisY, 3)))->disabled);
}

TEST_F(SimReplies, LightsOutsideTheBarrierChangeNothing) {
  // By default X has 96 lights and Y has 54, so index 96 on X and 54 on Y lie just past the end
  // and are ignored.
  frame.receive(p::encodeLightOffset(p::kAxisX, 96, 5));  // X has lights 0..95
  frame.receive(p::encodeLightEnable(p::kAxisY, 54, true));
  // Axis values 0 and 3 are rejected as well.
  frame.receive(p::encodeLightOffset(0, 1, 5));  // no such axis
  frame.receive(p::encodeLightEnable(3, 1, true));
  EXPECT_EQ(frame.light(p::kAxisX, 1).offset, 0);
  EXPECT_FALSE(frame.light(p::kAxisY, 1).disabled);
  // Every Y light is checked, to show that no out-of-range command landed on any of them.
  for (std::uint16_t i = 0; i < 54; ++i) {
    EXPECT_EQ(frame.light(p::kAxisY, i).offset, 0) << i;
    EXPECT_FALSE(frame.light(p::kAxisY, i).disabled) << i;
  }
  // Only axes 1 and 2 have lights: axis 0 is not another name for Y.
  frame.receive(p::encodeLightEnable(p::kAxisY, 1, true));
  // frame.light still answers for axes 0 and 3, and a valid Y change leaves them untouched.
  EXPECT_FALSE(frame.light(0, 1).disabled);
  EXPECT_FALSE(frame.light(3, 1).disabled);
  // Asking for such a light is still answered, with the address and no values.
  const auto s = p::decodeLightState(ask(frame, p::encodeLightQuery(p::kAxisX, 96)));
  // A query for a light past the end still gets exactly one reply: the light number is echoed and
  // offset, agc and adc are zero.
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->light, 96);
  EXPECT_EQ(s->offset, 0);
  EXPECT_EQ(s->agc, 0);
  EXPECT_EQ(s->adc, 0);
}

// ---- Level blocks ---------------------------------------------------------------------------

void expectBlock(const p::Report& r, std::uint8_t axis, std::uint16_t first, std::uint16_t total) {
  // Entry k-1 stands for light first+k-1. Entries for lights below total must match indexCurve,
  // and padding past the last light must be zero. For example, with first 54 and total 60, lights
  // 54 to 59 carry levels and the later entries are zero.
  const auto b = p::decodeLevelBlock(r);
  ASSERT_TRUE(b.has_value()) << test::hex(r);
  // The reply carries the report ID in byte 0.
  EXPECT_EQ(r[0], p::kReportId);
  EXPECT_EQ(b->axis, axis);
  EXPECT_EQ(b->first, first);
  for (int k = 1; k <= p::kLevelEntries; ++k) {
    const int light = first + k - 1;
    const auto& e = b->entries[std::size_t(k - 1)];
    if (light < total) {
      EXPECT_EQ(e.level, indexCurve(axis, std::uint16_t(light)).level) << "light " << light;
      EXPECT_EQ(e.agc, 20 + axis) << "light " << light;
    } else {
      EXPECT_EQ(e.level, 0) << "entry " << k << " past the last light";
      EXPECT_EQ(e.agc, 0) << "entry " << k << " past the last light";
    }
  }
}

// Decodes a light-count report and compares both totals.
void expectCounts(const p::Report& r, std::uint16_t x, std::uint16_t y) {
  const auto c = p::decodeLightCounts(r);
  ASSERT_TRUE(c.has_value()) << test::hex(r);
  EXPECT_EQ(c->xTotal, x);
  EXPECT_EQ(c->yTotal, y);
}

TEST_F(SimReplies, LevelBlocksGoRoundTheEdgeWithCountsLeadingEachRound) {
  // Blocks step by 27 lights, so X with 60 lights needs three blocks and Y with 30 needs two.
  frame.setLightCounts(60, 30);  // X: blocks at 0, 27, 54; Y: at 0, 27
  const std::uint16_t xFirsts[] = {0, 27, 54, 0, 27};
  for (int i = 0; i < 5; ++i) {
    frame.receive(p::encodeLevelsQuery(p::kAxisX));
    const auto got = drain(frame);
    // A request whose block begins at light 0 starts a round. That request gets a count report
    // first and then the block, two reports; the others get only the block.
    const bool roundStart = xFirsts[i] == 0;
    ASSERT_EQ(got.size(), roundStart ? 2u : 1u) << "request " << i;
    if (roundStart) expectCounts(got[0], 60, 30);
    // Whether or not counts lead, the block is always the last report.
    expectBlock(got.back(), p::kAxisX, xFirsts[i], 60);
  }
}

// The round on X does not affect Y: Y's first request still starts its own round with counts.
TEST_F(SimReplies, EachAxisKeepsItsOwnRound) {
  frame.setLightCounts(60, 30);
  frame.receive(p::encodeLevelsQuery(p::kAxisX));  // X round started
  drain(frame);

  frame.receive(p::encodeLevelsQuery(p::kAxisY));
  auto got = drain(frame);
  ASSERT_EQ(got.size(), 2u);
  expectCounts(got[0], 60, 30);
  expectBlock(got[1], p::kAxisY, 0, 30);

  // X carries on at 27, although Y requests came in between.
  frame.receive(p::encodeLevelsQuery(p::kAxisX));
  got = drain(frame);
  ASSERT_EQ(got.size(), 1u);
  expectBlock(got[0], p::kAxisX, 27, 60);

  frame.receive(p::encodeLevelsQuery(p::kAxisY));
  got = drain(frame);
  ASSERT_EQ(got.size(), 1u);
  expectBlock(got[0], p::kAxisY, 27, 30);

  // Y's two blocks at 0 and 27 are done, so this request wraps to 0 and brings counts again.
  frame.receive(p::encodeLevelsQuery(p::kAxisY));  // Y round over: counts again
  got = drain(frame);
  ASSERT_EQ(got.size(), 2u);
  expectCounts(got[0], 60, 30);
  expectBlock(got[1], p::kAxisY, 0, 30);
}

TEST_F(SimReplies, DisabledLightShowsNoSignalInItsBlock) {
  frame.receive(p::encodeLightEnable(p::kAxisX, 5, true));
  // This first request starts X's round, so got[1] is the block at 0 and entries[5] is light 5.
  frame.receive(p::encodeLevelsQuery(p::kAxisX));
  const auto got = drain(frame);
  ASSERT_EQ(got.size(), 2u);
  const auto b = p::decodeLevelBlock(got[1]);
  ASSERT_TRUE(b.has_value());
  // A disabled light shows level and agc 0, while its neighbours keep their index levels 4 and 6.
  EXPECT_EQ(b->entries[5].level, 0);
  EXPECT_EQ(b->entries[5].agc, 0);
  EXPECT_EQ(b->entries[4].level, 4);
  EXPECT_EQ(b->entries[6].level, 6);
}

// ---- Commands without an answer ---------------------------------------------------------------

TEST_F(SimReplies, TouchSettingsAreKeptNotAnswered) {
  // No touch settings are held until some are sent.
  EXPECT_FALSE(frame.touchSettings().has_value());
  p::TouchSettings s;
  s.rbDuration = 4000;
  s.wheelSen = 1;
  // The command gets no reply, but the frame keeps the settings whole.
  EXPECT_TRUE(answers(frame, p::encodeTouchSettings(s), {}));
  ASSERT_TRUE(frame.touchSettings().has_value());
  EXPECT_TRUE(*frame.touchSettings() == s);
}

TEST_F(SimReplies, UnknownCommandsAreIgnored) {
  // Among these are reports with only byte 0 set and group and code bytes from the replies, such
  // as A3 80 and A2 85, sent with byte 0 cleared. None is answered.
  const p::Report unknown[] = {bytes({0, 0x55, 0x00}), bytes({0, 0xA2, 0x09}), bytes({0, 0xA3, 0x02}),
                               bytes({0, 0xA5, 0x03}), bytes({0, 0xA7, 0x03}), bytes({0xFC}),
                               bytes({0, 0xA3, 0x80}), bytes({0, 0xA2, 0x85})};
  for (const auto& cmd : unknown) EXPECT_TRUE(answers(frame, cmd, {}));
  // received() logs every command, known or not, so its size equals the number sent.
  EXPECT_EQ(frame.received().size(), std::size(unknown));
  // Rotation stays at the default 1 and touch settings stay unset: no ignored command changed
  // state.
  EXPECT_EQ(frame.rotation(), 1);
  EXPECT_FALSE(frame.touchSettings().has_value());
}

}  // namespace
}  // namespace tessaron::sim
