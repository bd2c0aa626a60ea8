// The older groups of the Windows tool (02, 03, 04, 06, 07, 08), the touch
// mode and keep-alive (30 00, FF 01), and the resets (A2 03, 10 00, and the
// defaults sequence for older firmware).
#include <gtest/gtest.h>

#include "sim_test_support.h"

namespace tessaron::sim {
namespace {

namespace p = tessaron::proto;
using test::answers;
using test::bytes;
using test::drain;

// Each test gets a fresh frame, so the defaults asserted below hold at the start of every test.
class SimOlderGroups : public ::testing::Test {
 protected:
  SimFrame frame;
};

TEST_F(SimOlderGroups, RightButtonParamsAndSwitchShowInTheQueryReply) {
  // Defaults: 1500 ms, range 3, on.
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeRightButtonQuery()),
                      {bytes({0xFC, 0x03, 0xDC, 0x05, 0x00, 0x00, 0x03, 0x00, 0x01})}));
  // Group 02 sets the parameters: bytes 2..5 give the duration little-endian (C4 09 is 0x09C4 =
  // 2500 ms, and the default DC 05 is 1500) and byte 6 gives the range.
  EXPECT_TRUE(answers(frame, bytes({0xFC, 0x02, 0xC4, 0x09, 0x00, 0x00, 0x05, 0x03}), {}));
  // Group 04 with 0x00 in byte 3 turns the switch off, which shows as byte 8 of the query reply
  // going from 0x01 to 0x00.
  EXPECT_TRUE(answers(frame, bytes({0xFC, 0x04, 0x00, 0x01}), {}));
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeRightButtonQuery()),
                      {bytes({0xFC, 0x03, 0xC4, 0x09, 0x00, 0x00, 0x05, 0x00, 0x00})}));
  const auto rb = frame.rightButton();
  EXPECT_EQ(rb.durationMs, 2500u);
  EXPECT_EQ(rb.range, 5);
  EXPECT_FALSE(rb.on);
  // Parameters leave the switch alone.
  frame.receive(p::encodeRightButtonParams(1000, 2));
  EXPECT_FALSE(frame.rightButton().on);
}

TEST_F(SimOlderGroups, TouchSwitchShowsInTheQueryReply) {
  // Byte 2 of the group 07 reply is the touch switch, 0x01 by default and 0x00 after it is
  // disabled.
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeTouchQuery()), {bytes({0xFC, 0x07, 0x01})}));
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeTouchEnable(false)), {}));
  EXPECT_FALSE(frame.touchOn());
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeTouchQuery()), {bytes({0xFC, 0x07, 0x00})}));
  frame.receive(p::withReportId(p::encodeTouchEnable(true)));
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeTouchQuery()), {bytes({0xFC, 0x07, 0x01})}));
}

TEST_F(SimOlderGroups, ModeFlagInByte5) {
  // With the default flag the reply equals FC 08 alone; once the flag is set to single touch, byte
  // 5 carries 0x01.
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeModeFlagQuery()), {bytes({0xFC, 0x08})}));
  frame.setModeFlag(p::kModeSingleTouch);
  EXPECT_TRUE(answers(frame, p::withReportId(p::encodeModeFlagQuery()), {bytes({0xFC, 0x08, 0, 0, 0, 0x01})}));

  FrameConfig multi;
  multi.modeFlag = 3;
  // The flag can also be set through FrameConfig at construction, and modeFlagOf reads it back
  // from byte 5 as 3.
  SimFrame other(multi);
  other.receive(p::encodeModeFlagQuery());
  const auto got = drain(other);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(p::modeFlagOf(got[0]), 3);
}

TEST_F(SimOlderGroups, TouchModeIsKeptNotAnswered) {
  // There is no value until a 30 00 command arrives; byte 5 set to 0x01 gives true and 0x03 gives
  // false, and neither command gets an answer.
  EXPECT_FALSE(frame.singleTouchMode().has_value());
  EXPECT_TRUE(answers(frame, bytes({0xFC, 0x30, 0x00, 0x01, 0x00, 0x01}), {}));
  EXPECT_EQ(frame.singleTouchMode(), std::optional<bool>(true));
  EXPECT_TRUE(answers(frame, bytes({0xFC, 0x30, 0x00, 0x01, 0x00, 0x03}), {}));
  EXPECT_EQ(frame.singleTouchMode(), std::optional<bool>(false));
  frame.receive(bytes({0xFC, 0x30, 0x01, 0x01, 0x00, 0x01}));  // another sub-command
  EXPECT_EQ(frame.singleTouchMode(), std::optional<bool>(false));
}

TEST_F(SimOlderGroups, KeepAlivesAreCounted) {
  // Each FF 01 adds one to the count without any answer; FF 02 is not counted, so the total stays
  // 3.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(answers(frame, bytes({0xFC, 0xFF, 0x01}), {}));
  frame.receive(bytes({0xFC, 0xFF, 0x02}));
  EXPECT_EQ(frame.keepAlives(), 3);
}

TEST_F(SimOlderGroups, ResetRestoresDefaults) {
  frame.receive(p::encodeRotationSet(3));
  frame.receive(p::encodeLightOffset(p::kAxisX, 2, 7));
  frame.receive(p::encodeLightEnable(p::kAxisY, 4, true));
  frame.receive(p::encodeRightButtonParams(800, 1));
  frame.receive(p::encodeRightButtonEnable(false));
  frame.receive(p::encodeTouchEnable(false));
  // An X level round is left under way so the test can show that the reset restarts it.
  frame.receive(p::encodeLevelsQuery(p::kAxisX));  // X round under way
  drain(frame);

  // The before-reset and the reset are each counted separately, and neither gets an answer.
  EXPECT_TRUE(answers(frame, p::encodeBeforeReset(), {}));
  EXPECT_TRUE(answers(frame, p::encodeReset(), {}));
  EXPECT_EQ(frame.beforeResets(), 1);
  EXPECT_EQ(frame.resets(), 1);
  EXPECT_EQ(frame.rotation(), 0);
  EXPECT_EQ(frame.light(p::kAxisX, 2).offset, 0);
  EXPECT_FALSE(frame.light(p::kAxisY, 4).disabled);
  const auto rb = frame.rightButton();
  EXPECT_EQ(rb.durationMs, 1500u);
  EXPECT_EQ(rb.range, 3);
  EXPECT_TRUE(rb.on);
  EXPECT_TRUE(frame.touchOn());
  // The level round starts again with the counts.
  frame.receive(p::encodeLevelsQuery(p::kAxisX));
  const auto got = drain(frame);
  // After the reset, the X query starts a new round: two reports, and the first of them decodes as
  // the light counts.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(p::decodeLightCounts(got[0]).has_value());

  frame.receive(bytes({0, 0x10, 0x01}));  // not the reset
  EXPECT_EQ(frame.resets(), 1);
}

// The reset to defaults for frames below release 0x2005: nothing answers,
// and the frame ends with the values the sequence carries.
TEST_F(SimOlderGroups, OlderFirmwareDefaultsSequence) {
  // Both switches are turned off first, so the sequence turning them back on can be seen.
  frame.receive(p::encodeRightButtonEnable(false));
  frame.receive(p::encodeTouchEnable(false));
  // The group 02 command sets 2000 ms (D0 07 is 0x07D0) with range 3, and the group 04 command
  // sets the switch to on.
  const p::Report sequence[] = {bytes({0xFC, 0x01, 0x10}), bytes({0xFC, 0x02, 0xD0, 0x07, 0x00, 0x00, 0x03, 0x03}),
                                bytes({0xFC, 0x04, 0x01, 0x01}), bytes({0xFC, 0x06, 0x01})};
  for (const auto& cmd : sequence) EXPECT_TRUE(answers(frame, cmd, {}));
  const auto rb = frame.rightButton();
  EXPECT_EQ(rb.durationMs, 2000u);
  EXPECT_EQ(rb.range, 3);
  EXPECT_TRUE(rb.on);
  EXPECT_TRUE(frame.touchOn());
  // The first command, group 01 with 0x10, starts no calibration run and counts as neither a
  // calibration reset nor a frame reset.
  EXPECT_EQ(frame.calibration().stage, CalStage::Idle);
  EXPECT_EQ(frame.calibration().resets, 0);
  EXPECT_EQ(frame.resets(), 0);
}

}  // namespace
}  // namespace tessaron::sim
