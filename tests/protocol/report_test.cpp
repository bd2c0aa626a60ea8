// The 64-byte report: construction, the report-ID slot, little-endian and
// two's-complement helpers, and fields that would run past the end.
#include <gtest/gtest.h>

#include "report_bytes.h"
#include "tessaron/protocol/report.h"

namespace tessaron::proto {
namespace {

using test::bytes;
using test::sameReport;

TEST(Report, MakeReportClearsEverythingButGroupAndSub) {
  Report dirty;
  dirty.fill(0xEE);
  dirty = makeReport(0xA2, 0x05);
  EXPECT_TRUE(sameReport(dirty, bytes({0x00, 0xA2, 0x05})));
  EXPECT_TRUE(sameReport(makeReport(0x07), bytes({0x00, 0x07})));
}

TEST(Report, WithReportIdSetsOnlyByteZero) {
  const Report r = withReportId(bytes({0x00, 0xA7, 0x00, 0x02, 0x00, 0x01}));
  EXPECT_TRUE(sameReport(r, bytes({0xFC, 0xA7, 0x00, 0x02, 0x00, 0x01})));
  // An already tagged report stays as it is.
  EXPECT_TRUE(sameReport(withReportId(r), r));
}

TEST(Report, RawBytesCopyWholeAndNullGivesZeros) {
  unsigned char raw[kReportSize];
  for (std::size_t i = 0; i < kReportSize; ++i) raw[i] = static_cast<unsigned char>(i * 3 + 1);
  const Report r = fromBytes(raw);
  unsigned char back[kReportSize] = {};
  toBytes(r, back);
  for (std::size_t i = 0; i < kReportSize; ++i) {
    EXPECT_EQ(r[i], raw[i]) << i;
    EXPECT_EQ(back[i], raw[i]) << i;
  }
  EXPECT_TRUE(sameReport(fromBytes(nullptr), Report{}));
  toBytes(r, nullptr);  // must not crash
}

TEST(Report, LittleEndianFieldsLowByteFirst) {
  Report r{};
  putLe16(r, 7, 0x05DC);
  putLe32(r, 10, 0x11223344);
  EXPECT_TRUE(sameReport(r, bytes({0, 0, 0, 0, 0, 0, 0, 0xDC, 0x05, 0, 0x44, 0x33, 0x22, 0x11})));
  EXPECT_EQ(getLe16(r, 7), 0x05DC);
  EXPECT_EQ(getLe24(r, 10), 0x223344u);
  EXPECT_EQ(getLe32(r, 10), 0x11223344u);
  // Values with the top bit set stay unsigned.
  putLe32(r, 20, 0xFFFFFFFE);
  EXPECT_EQ(getLe32(r, 20), 0xFFFFFFFEu);
  putLe16(r, 30, 0xFFFF);
  EXPECT_EQ(getLe16(r, 30), 0xFFFF);
}

TEST(Report, FieldsPastTheEndAreNotWrittenAndReadAsZero) {
  Report r;
  r.fill(0xAB);
  const Report before = r;
  putLe16(r, 63, 0x1234);
  putLe32(r, 61, 0x12345678);
  putLe16(r, 1000, 0x1234);
  EXPECT_TRUE(sameReport(r, before));
  EXPECT_EQ(getLe16(r, 63), 0);
  EXPECT_EQ(getLe24(r, 62), 0u);
  EXPECT_EQ(getLe32(r, 61), 0u);
  // The last fitting positions still work.
  EXPECT_EQ(getLe16(r, 62), 0xABAB);
  EXPECT_EQ(getLe32(r, 60), 0xABABABABu);
}

struct Signed8Case {
  std::uint8_t byte;
  int value;
};

TEST(Report, SignedBytesAreTwosComplement) {
  const Signed8Case cases[] = {{0x00, 0}, {0x01, 1}, {0x7F, 127}, {0x80, -128}, {0xFD, -3}, {0xFE, -2}, {0xFF, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(toSigned8(c.byte), c.value) << int(c.byte);
    EXPECT_EQ(fromSigned8(c.value), c.byte) << c.value;
  }
  // Out of range: the low 8 bits, as a byte store would keep.
  EXPECT_EQ(fromSigned8(256 + 5), 5);
  EXPECT_EQ(fromSigned8(-129), 0x7F);
}

TEST(Report, Signed16IsTwosComplement) {
  EXPECT_EQ(fromSigned16(-1), 0xFFFF);
  EXPECT_EQ(fromSigned16(-1280), 0xFB00);
  EXPECT_EQ(fromSigned16(3200), 0x0C80);
  EXPECT_EQ(toSigned16(0xFB00), -1280);
  EXPECT_EQ(toSigned16(0x8000), -32768);
  EXPECT_EQ(toSigned16(0x7FFF), 32767);
}

}  // namespace
}  // namespace tessaron::proto
