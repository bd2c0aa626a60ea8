// The version query and the version dialog's lines.
#include "tessaron/windows/version_info.h"
#include "tool_fixture.h"

namespace tessaron::win {
namespace {

// Runs VersionQuery on the fixture's simulated frame, with its steps driven by the fixture's timer
// host under its own timer id.
class VersionTest : public ToolFixture {
 protected:
  // The version link's sequence as the main dialog runs it: started by the
  // click, its steps on the step timer, the dialog shown at its end.
  FrameIdentity Query(std::uint16_t release) {
    // Clears the frame's record and the pause list first, so Sent() and the pause check see only
    // this query; id.model starts as "old" so a query that reads nothing shows it kept the old
    // text.
    frame.setRelease(release);
    frame.clearReceived();
    os.pauses.clear();
    FrameIdentity id;
    id.model = "old";
    int shown = 0;
    // The shown counter must end at exactly 1, so the dialog is shown once even after a second
    // click.
    EXPECT_TRUE(query.Start(id, [&] { ++shown; }));
    // The second click is tried only while the query is still running; a query that finished
    // inside Start skips it.
    if (query.Busy()) {
      EXPECT_FALSE(query.Start(id, [&] { ++shown; })) << "a second click while it runs starts nothing";
    }
    // RunSteps fires OnStepTimer until the step timer stops, up to 100000 times.
    RunSteps(timers, kStepTimer, [&] { query.OnStepTimer(); });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(os.pauses.empty()) << "no pause on the GUI thread";
    EXPECT_EQ(hid.OpenHandles(), 0);
    return id;
  }
  static constexpr std::uintptr_t kStepTimer = 23;
  VersionQuery query{hid, os, timers, kStepTimer};
};

TEST_F(VersionTest, WhichReleasesAreAsked) {
  struct Case {
    std::uint16_t release;
    std::vector<std::string> sent;
  };
  // The frame is asked nothing below 0x2018 and asked "FC A3" from there on. It is also asked "FC
  // A3 01" from 0x3328 to 0x3FFF and from 0x4328 to 0x6FFF. At 0x4000 and 0x7000 it is asked "FC
  // A3" alone.
  const Case cases[] = {
      {0x2017, {}},
      {0x2018, {"FC A3"}},
      {0x3327, {"FC A3"}},
      {0x3328, {"FC A3", "FC A3 01"}},
      {0x3FFF, {"FC A3", "FC A3 01"}},
      {0x4000, {"FC A3"}},
      {0x4327, {"FC A3"}},
      {0x4328, {"FC A3", "FC A3 01"}},
      {0x6FFF, {"FC A3", "FC A3 01"}},
      {0x7000, {"FC A3"}},
  };
  for (const auto& c : cases) {
    // Each case is traced with its release in hex, so a failure shows, for example, 3328.
    SCOPED_TRACE(testing::Message() << std::hex << c.release);
    Query(c.release);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(VersionTest, TheLinesOfAFrameThatAnswers) {
  const auto id = Query(0x4328);
  EXPECT_EQ(id.model, "TS-2200");
  const auto lines = VersionLines(id, L"TS-2200");
  // Each hex digit of the release becomes one dotted field: 0x4328 gives 4.3.2.8.
  EXPECT_EQ(lines[0], L"固件版本: 4.3.2.8");
  wchar_t vendor[8];
  // The vendor id is printed as four upper-case hex digits; the eight-character buffer holds them
  // and the terminator.
  std::swprintf(vendor, 8, L"%04X", unsigned(proto::kFamilyVendorId));
  EXPECT_EQ(lines[1], L"硬件版本: " + std::wstring(vendor) + L" - 0001");
  // Bytes 5..7 = 01 02 03, 8..11 = 44 33 22 11; 12..17 = 45 23 A1 BC 0D 01.
  EXPECT_EQ(lines[2], L"产品序列号: 11223344 - 030201");
  EXPECT_EQ(lines[3], L"产品批号: KLVA - DBCA12345");
  EXPECT_EQ(lines[4], L"产品型号: TS-2200");
}

// With the frame silent, no reply arrives. The serial and batch print as zeros, and the batch
// prefix falls back to UNK. The release still comes from the attributes.
TEST_F(VersionTest, ZerosWhenNothingIsRead) {
  frame.setSilent(true);
  const auto id = Query(0x3012);
  EXPECT_EQ(id.release, 0x3012);
  EXPECT_EQ(id.model, "old") << "the model text keeps its last value";
  const auto lines = VersionLines(id, L"");
  EXPECT_EQ(lines[0], L"固件版本: 3.0.1.2");
  EXPECT_EQ(lines[2], L"产品序列号: 00000000 - 000000");
  EXPECT_EQ(lines[3], L"产品批号: UNK - 000000000");
  // The model line shows only the text passed to VersionLines, here empty.
  EXPECT_EQ(lines[4], L"");
  // A frame below 0x2018 is never asked; the attributes still show.
  frame.setSilent(false);
  const auto old = Query(0x2017);
  EXPECT_EQ(VersionLines(old, L"")[0], L"固件版本: 2.0.1.7");
  EXPECT_EQ(old.serial, 0u);
}

// Batch codes 1 and 2 have their own prefixes, and every other code gives UNK. The digits are
// batchHigh in four places and batchLow in five: 0xA and 0xB give 000A0000B.
TEST(VersionLines, BatchPrefixes) {
  FrameIdentity id;
  id.batchHigh = 0xA;
  id.batchLow = 0xB;
  for (auto [code, text] : {std::pair{1u, L"产品批号: KLVA - 000A0000B"}, std::pair{2u, L"产品批号: KLVMNOA - 000A0000B"},
                            std::pair{0u, L"产品批号: UNK - 000A0000B"}, std::pair{3u, L"产品批号: UNK - 000A0000B"}}) {
    id.batchCode = code;
    EXPECT_EQ(VersionLines(id, L"")[3], text);
  }
  // Hex digits print in upper case. The product id is padded to four places, so 0x1f gives 001F.
  id.release = 0xABCD;
  id.vendorId = 0xbeef;
  id.productId = 0x1f;
  EXPECT_EQ(VersionLines(id, L"")[0], L"固件版本: A.B.C.D");
  EXPECT_EQ(VersionLines(id, L"")[1], L"硬件版本: BEEF - 001F");
}

TEST_F(VersionTest, AModelNameIsAtMost59Bytes) {
  frame.setRelease(0x4328);
  // The frame answers the identity, then a model reply whose length byte says 200.
  auto model = proto::encodeModelReply(std::string(59, 'M'));
  model[proto::at::kLength] = 200;
  FrameIdentity id;
  // The frame is silent, so only the injected identity and model replies answer the open link.
  frame.setSilent(true);
  ASSERT_TRUE(query.Start(id, {}));  // the link is open and the identity asked
  frame.inject(proto::withReportId(proto::encodeIdentityReply(frame.config().identity)));
  frame.inject(proto::withReportId(model));
  RunSteps(timers, kStepTimer, [&] { query.OnStepTimer(); });
  EXPECT_EQ(id.model.size(), 59u);
}

}  // namespace
}  // namespace tessaron::win
