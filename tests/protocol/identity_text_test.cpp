// The text lines of the version dialogs: upper-case hexadecimal, padded to
// their width and never cut when wider.
#include <gtest/gtest.h>

#include <string>

#include "tessaron/protocol/identity_text.h"

namespace tessaron::proto {
namespace {

// Pairs a release number with the text releaseDotted is expected to give for it.
struct ReleaseCase {
  std::uint32_t release;
  const char* text;
};

TEST(IdentityText, ReleaseAsDottedHexGroups) {
  // Each hex digit of the low 16 bits is its own group, so 0x2C05 gives 2.C.0.5. Digits above
  // those stay together in the first group, so 0x12345 gives 12.3.4.5.
  const ReleaseCase cases[] = {
      {0x3012, "3.0.1.2"}, {0x2C05, "2.C.0.5"}, {0x2023, "2.0.2.3"}, {0x0000, "0.0.0.0"},
      {0xFFFF, "F.F.F.F"}, {0x12345, "12.3.4.5"},  // wider than 16 bits: the first group keeps it all
  };
  for (const auto& c : cases) EXPECT_EQ(releaseDotted(c.release), c.text) << std::hex << c.release;
}

struct HexCase {
  std::uint32_t value;
  int width;
  const char* text;
};

TEST(IdentityText, HexIsUpperCasePaddedAndNeverCut) {
  // Width is a minimum digit count: 0xABC at width 2 stays "ABC", and width 0 gives just the
  // digits.
  const HexCase cases[] = {
      {0x1234, 8, "00001234"}, {0, 6, "000000"},         {0xdbca, 4, "DBCA"},
      {0xABC, 2, "ABC"},       {0xFFFFFFFF, 8, "FFFFFFFF"}, {0x7, 0, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexUpper(c.value, c.width), c.text) << c.text;
}

TEST(IdentityText, PrefixByCode) {
  EXPECT_EQ(pidPrefix(1), "KLVA");
  EXPECT_EQ(pidPrefix(2), "KLVMNOA");
  // 0x101 has the low byte 1 yet still gives "UNK", so the whole code is compared.
  for (std::uint32_t other : {0u, 3u, 0xFFu, 0x101u}) EXPECT_EQ(pidPrefix(other), "UNK") << other;
}

struct LineCase {
  std::string actual;
  const char* expected;
};

TEST(IdentityText, SerialBatchAndHardwareLines) {
  // The values are padded to four and five digits (pidText), eight and six (sidText) and four and
  // four (hardwareText): 0xC3D becomes 00C3D.
  const LineCase cases[] = {
      {pidText(2, 0x1A2B, 0xC3D), "KLVMNOA - 1A2B00C3D"},
      {pidText(1, 0xDBCA, 0x12345), "KLVA - DBCA12345"},
      {pidText(0, 0, 0), "UNK - 000000000"},
      {pidText(3, 0x12345, 0x123456), "UNK - 12345123456"},  // wider values are kept whole
      {sidText(0x11223344, 0x030201), "11223344 - 030201"},
      {sidText(0x1234, 0), "00001234 - 000000"},
      {sidText(0, 0x1234567), "00000000 - 1234567"},
      {hardwareText(0x7E55, 0x0001), "7E55 - 0001"},
      {hardwareText(0, 0), "0000 - 0000"},
      {hardwareText(0x12345, 0xAB), "12345 - 00AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace tessaron::proto
