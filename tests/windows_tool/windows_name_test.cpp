// The Windows names the tool decides by, and the command-line rule.
#include <gtest/gtest.h>

#include "tessaron/windows/sim_os.h"
#include "tessaron/windows/windows_name.h"

namespace tessaron::win {
namespace {

TEST(WindowsName, NamesByVersion) {
  // Platform id 1 is the 9x family; kPlatformNt is the NT family.
  constexpr std::uint32_t nt = kPlatformNt, w9x = 1;
  struct Case {
    OsVersion v;
    std::wstring_view name;
  };
  // NT releases get a name only at 5.0, 5.1, 5.2, 6.1 and 6.2, and every other NT version is
  // "Windows NT". On 9x, 4.0 splits by build (950 gives 95, 1111 gives OSR2), 4.10 splits into 98
  // and SE, 4.90 is ME, and anything else is plain "Windows".
  const Case cases[] = {
      {{5, 0, 2195, nt, L""}, L"Windows 2000"},     {{5, 1, 2600, nt, L""}, L"Windows XP"},
      {{5, 2, 3790, nt, L""}, L"Windows 2003"},     {{5, 3, 0, nt, L""}, L"Windows NT"},
      {{6, 0, 6002, nt, L""}, L"Windows NT"},       {{6, 1, 7601, nt, L""}, L"Windows 7"},
      {{6, 2, 9200, nt, L""}, L"Windows 8"},        {{6, 3, 9600, nt, L""}, L"Windows NT"},
      {{10, 0, 19045, nt, L""}, L"Windows NT"},     {{4, 0, 1381, nt, L""}, L"Windows NT"},
      {{4, 0, 950, w9x, L""}, L"Windows 95"},       {{4, 0, 1111, w9x, L""}, L"Windows 95 OSR2"},
      {{4, 10, 1998, w9x, L""}, L"Windows 98"},     {{4, 10, 0x40A08AE, w9x, L""}, L"Windows 98 SE"},
      {{4, 90, 3000, w9x, L""}, L"Windows ME"},     {{4, 3, 0, w9x, L""}, L"Windows"},
      {{3, 0, 0, w9x, L""}, L"Windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.major << "." << c.v.minor << " platform " << c.v.platformId);
    EXPECT_EQ(NameWindows(c.v).name, c.name);
  }
  // Besides the name, the version is printed as "major.minor", the build in decimal, and the
  // service pack text as given.
  const auto full = NameWindows({6, 1, 7601, nt, L"Service Pack 1"});
  EXPECT_EQ(full.version, L"6.1");
  EXPECT_EQ(full.build, L"7601");
  EXPECT_EQ(full.servicePack, L"Service Pack 1");
}

TEST(WindowsName, SevenAndEight) {
  EXPECT_TRUE(IsWindows7or8(L"Windows 7"));
  EXPECT_TRUE(IsWindows7or8(L"Windows 8"));
  EXPECT_FALSE(IsWindows7or8(L"Windows NT"));
  // Names are compared whole, so a trailing space makes no match.
  EXPECT_FALSE(IsWindows7or8(L"Windows 7 "));
  EXPECT_TRUE(IsWindows8(L"Windows 8"));
  EXPECT_FALSE(IsWindows8(L"Windows 7"));

  SimOsServices os;
  // When no version can be read, the name is empty.
  os.version = std::nullopt;
  EXPECT_EQ(GetWindowsName(os).name, L"");
}

TEST(CommandLine, TheLastArgumentDecides) {
  struct Case {
    std::wstring_view line;
    bool shows;
  };
  // The program's name, quoted or up to the first space or tab, is skipped. After it, only the
  // last argument counts. -s or -S hides the tool, and anything else, including no argument, shows
  // it. A lone "-s" is the program name, and a " -s" inside a quoted path is ignored.
  const Case cases[] = {
      {L"\"C:\\Tools\\Tessaron.exe\" -n", true},
      {L"\"C:\\Tools\\Tessaron.exe\" -s", false},
      {L"\"C:\\Tools\\Tessaron.exe\" -S", false},
      {L"\"C:\\Tools\\Tessaron.exe\" -N", true},
      {L"\"C:\\Tools\\Tessaron.exe\" -s -n", true},
      {L"\"C:\\Tools\\Tessaron.exe\" -n -s", false},
      {L"\"C:\\Tools\\Tessaron.exe\" -n x", true},  // neither word: shown by choice
      {L"\"C:\\Tools\\Tessaron.exe\"", true},
      {L"Tessaron.exe", true},
      {L"\"C:\\My Tools\\Tessaron.exe\" ", true},
      // The program's own name is never an option.
      {L"-s", true},
      {L"\"C:\\Touch -s\\Tessaron.exe\"", true},
      {L"\"C:\\Touch -s\\Tessaron.exe\" -s", false},
      {L"C:\\Touch-Setup\\Tessaron.exe\t-S", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineShows(c.line), c.shows) << std::string(c.line.begin(), c.line.end());
}

}  // namespace
}  // namespace tessaron::win
