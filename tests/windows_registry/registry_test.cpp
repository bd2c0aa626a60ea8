// The registry store's rules, on the simulated registry: defaults, types, the
// 100-byte string buffer, volatile keys and the obsolete Run values.
#include <gtest/gtest.h>

#include "tessaron/windows/registry.h"
#include "tessaron/windows/sim_registry.h"

namespace tessaron::win {
namespace {

// Shorthand for the current-user root used by every call below.
constexpr RegRoot kHkcu = RegRoot::CurrentUser;

// Every read of an absent key returns the caller's default (1, 5, empty text). Reads never create
// a key or count as a change.
TEST(Registry, AbsentKeyReadsAsTheDefaultsAndCreatesNothing) {
  SimRegistry reg;
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 1), 1u);
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoNum, 5), 5u);
  EXPECT_EQ(reg.ReadRegString(kHkcu, reg::kRunOnceKey, reg::kRestartMarker, L""), L"");
  EXPECT_FALSE(reg.KeyExists(reg::kServiceKey));
  EXPECT_EQ(reg.Changes(), 0);
}

// A write creates its key as a plain key. A DWORD is stored as 4 bytes. A string is stored as
// UTF-16 little-endian with its terminator, so "480" takes 8 bytes: three code units and a zero
// unit.
TEST(Registry, WritesCreateTheKeyAndKeepTheirTypes) {
  SimRegistry reg;
  ASSERT_TRUE(reg.WriteRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 0));
  ASSERT_TRUE(reg.WriteRegDword(kHkcu, reg::kServiceKey, reg::kAllEn2002, 0xFFFFFFFFu));
  ASSERT_TRUE(reg.WriteRegString(kHkcu, reg::kMouseKey, reg::kDoubleClickSpeed, L"480"));
  EXPECT_TRUE(reg.KeyExists(reg::kServiceKey));
  EXPECT_FALSE(reg.KeyIsVolatile(reg::kServiceKey));

  const auto smo = reg.Value(reg::kServiceKey, reg::kSmoEn);
  ASSERT_TRUE(smo);
  EXPECT_EQ(smo->type, RegType::Dword);
  EXPECT_EQ(smo->data.size(), 4u);
  const auto speed = reg.Value(reg::kMouseKey, reg::kDoubleClickSpeed);
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->type, RegType::Sz);
  EXPECT_EQ(speed->data, (std::vector<std::uint8_t>{'4', 0, '8', 0, '0', 0, 0, 0}));

  // A stored 0 is not the default.
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 1), 0u);
  // An all-ones value reads back intact; the default is used only when no value is there.
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kAllEn2002, 1), 0xFFFFFFFFu);
  // The stored "480" wins over the default "480x".
  EXPECT_EQ(reg.ReadRegString(kHkcu, reg::kMouseKey, reg::kDoubleClickSpeed, L"480x"), L"480");
}

// A key path and value name written in capitals are found again through the mixed-case constants.
TEST(Registry, KeyAndValueNamesIgnoreCase) {
  SimRegistry reg;
  reg.WriteRegDword(kHkcu, L"SOFTWARE\\VELMIRA\\SERVICE", L"SMO_NUM", 6);
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoNum, 5), 6u);
}

// Texts go through a 100-byte buffer: 49 characters and the terminator.
TEST(Registry, StringReadsFitTheHundredByteBuffer) {
  // Each row stores a text and expects either that text or the default back.
  struct Case {
    std::wstring stored;
    std::wstring expected;
  };
  // 49 units plus the terminator fill exactly 100 bytes: 49 × 2 + 2. Fifty units need 102 bytes
  // and fall back to the default. Each character of cjk49 is a single UTF-16 unit, so it fits like
  // c49.
  const std::wstring c49(49, L'x'), c50(50, L'y'), cjk49(49, L'\u89e6');
  const Case cases[] = {
      {L"", L""},                 // an empty text is a text, not a failure
      {L"RunOnce", L"RunOnce"},
      {c49, c49},
      {cjk49, cjk49},             // UTF-16 units count, not UTF-8 bytes
      {c50, L"default"},
      {std::wstring(200, L'z'), L"default"},
  };
  // A fresh registry per row, so an earlier row's text can't be read back.
  for (const auto& c : cases) {
    SimRegistry reg;
    reg.PutText(reg::kServiceKey, L"text", c.stored);
    EXPECT_EQ(reg.ReadRegString(kHkcu, reg::kServiceKey, L"text", L"default"), c.expected)
        << "stored length " << c.stored.size();
  }
}

// Fifty units with no terminator fill the 100 bytes exactly. The read is not rejected: it keeps
// kRegStringMaxChars characters from the start of the data.
TEST(Registry, AStringStoredWithoutTerminatorEndsInsideTheBuffer) {
  SimRegistry reg;
  std::vector<std::uint8_t> raw;
  // 'a' to 'z' repeating, each as a low byte followed by a zero high byte.
  for (int i = 0; i < 50; ++i) raw.insert(raw.end(), {std::uint8_t('a' + i % 26), 0});  // exactly 100 bytes
  reg.PutValue(reg::kServiceKey, L"raw", RegValue{RegType::Sz, raw});
  const std::wstring text = reg.ReadRegString(kHkcu, reg::kServiceKey, L"raw", L"default");
  EXPECT_EQ(text.size(), kRegStringMaxChars);
  EXPECT_EQ(text.substr(0, 3), L"abc");
}

// The DWORD read takes whatever fits 4 bytes, whatever the stored type.
TEST(Registry, DwordReadsDoNotCheckTheType) {
  struct Case {
    RegValue stored;
    std::uint32_t expected;
  };
  // "7" as UTF-16 is 37 00 00 00, read little-endian as 0x37. "12345" with its terminator is 12
  // bytes and falls back to 99. Two binary bytes 01 02 read as 0x0201 with the upper bytes zero.
  const Case cases[] = {
      {{RegType::Sz, SimRegistry::Utf16Bytes(L"7")}, 0x37},           // "7\0" is 4 bytes
      {{RegType::Sz, SimRegistry::Utf16Bytes(L"12345")}, 99},         // 12 bytes: too long
      {{RegType::Binary, {0x01, 0x02}}, 0x0201},
      {{RegType::Dword, {0x78, 0x56, 0x34, 0x12}}, 0x12345678},
  };
  for (const auto& c : cases) {
    SimRegistry reg;
    reg.PutValue(reg::kServiceKey, reg::kSmoEn, c.stored);
    EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 99), c.expected);
  }
}

// On an existing key the volatile write stores the value but leaves the key persistent. A key it
// creates becomes volatile, and it stays volatile after plain writes.
TEST(Registry, OnlyANewKeyBecomesVolatile) {
  SimRegistry reg;
  reg.CreateKey(reg::kRunOnceKey);  // RunOnce exists on every Windows
  ASSERT_TRUE(reg.WriteRegVolatileString(kHkcu, reg::kRunOnceKey, reg::kRestartMarker, reg::kRestartMarkerText));
  EXPECT_FALSE(reg.KeyIsVolatile(reg::kRunOnceKey));
  EXPECT_EQ(reg.Text(reg::kRunOnceKey, reg::kRestartMarker), std::wstring(reg::kRestartMarkerText));

  ASSERT_TRUE(reg.WriteRegVolatileString(kHkcu, L"Software\\Velmira\\Fresh", L"v", L"1"));
  EXPECT_TRUE(reg.KeyIsVolatile(L"Software\\Velmira\\Fresh"));
  // A later plain write keeps the key's kind.
  reg.WriteRegString(kHkcu, L"Software\\Velmira\\Fresh", L"w", L"2");
  EXPECT_TRUE(reg.KeyIsVolatile(L"Software\\Velmira\\Fresh"));
}

// While the key is denied, reads give the defaults and writes return false. Once access returns,
// the values stored before are found unchanged.
TEST(Registry, AKeyThatCannotBeOpenedGivesDefaultsAndKeepsItsValues) {
  SimRegistry reg;
  reg.WriteRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 0);
  reg.WriteRegString(kHkcu, reg::kServiceKey, L"text", L"kept");
  reg.SetDenied(reg::kServiceKey, true);
  EXPECT_EQ(reg.ReadRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 1), 1u);
  EXPECT_EQ(reg.ReadRegString(kHkcu, reg::kServiceKey, L"text", L"d"), L"d");
  EXPECT_FALSE(reg.WriteRegDword(kHkcu, reg::kServiceKey, reg::kSmoEn, 7));
  EXPECT_FALSE(reg.WriteRegString(kHkcu, reg::kServiceKey, L"text", L"lost"));
  reg.SetDenied(reg::kServiceKey, false);
  EXPECT_EQ(reg.Dword(reg::kServiceKey, reg::kSmoEn), 0u);
  EXPECT_EQ(reg.Text(reg::kServiceKey, L"text"), std::wstring(L"kept"));
}

// Only the two named Run values are removed, and Changes counts exactly those two deletions. A
// second pass, and a pass over a registry with no Run key, change nothing and create no key.
TEST(Registry, ObsoleteRunValuesAreDeletedAndNothingElse) {
  SimRegistry reg;
  reg.PutText(reg::kRunKey, reg::kObsoleteServiceRun, L"C:\\old\\service.exe");
  reg.PutText(reg::kRunKey, reg::kObsoleteToolMenuRun, L"C:\\old\\menu.exe");
  reg.PutText(reg::kRunKey, L"Other Program", L"C:\\other.exe");
  DeleteObsoleteRunValues(reg);
  EXPECT_FALSE(reg.Value(reg::kRunKey, reg::kObsoleteServiceRun));
  EXPECT_FALSE(reg.Value(reg::kRunKey, reg::kObsoleteToolMenuRun));
  EXPECT_TRUE(reg.Value(reg::kRunKey, L"Other Program"));
  EXPECT_EQ(reg.Changes(), 2);

  // Again, with the values gone, and with no Run key at all: nothing happens.
  DeleteObsoleteRunValues(reg);
  SimRegistry empty;
  DeleteObsoleteRunValues(empty);
  EXPECT_EQ(reg.Changes(), 2);
  EXPECT_FALSE(empty.KeyExists(reg::kRunKey));
}

// LeadingDecimal reads digits from the start and stops at the first non-digit. A leading blank or
// minus sign gives 0, leading zeros are skipped, and anything past 32 bits clamps to 0xFFFFFFFF.
TEST(Registry, NumbersAreTheLeadingDecimalDigitsOfAText) {
  struct Case {
    const wchar_t* text;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {L"480", 480}, {L"40px", 40}, {L"", 0}, {L"fast", 0}, {L" 5", 0},
      {L"-5", 0},    {L"0012", 12}, {L"4294967295", 0xFFFFFFFFu}, {L"99999999999", 0xFFFFFFFFu},
  };
  // &c - cases is the row's index, printed when a row fails.
  for (const auto& c : cases) EXPECT_EQ(LeadingDecimal(c.text), c.expected) << "case " << (&c - cases);
}

}  // namespace
}  // namespace tessaron::win
