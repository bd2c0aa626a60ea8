// Which window titled "Tessaron" is the running tool.
#include <gtest/gtest.h>

#include <string>

#include "tessaron/windows/peer_window.h"

namespace tessaron::win {
namespace {

TEST(PeerWindow, OnlyTheToolsDialogCounts) {
  struct Case {
    const char* what;
    std::wstring_view className, image;
    bool tool;
  } cases[] = {
      {"the tool", L"#32770", L"C:\\Program Files\\Velmira\\Tessaron.exe", true},
      {"any case", L"#32770", L"C:\\TOOLS\\TESSARON.EXE", true},
      {"a bare name", L"#32770", L"tessaron.exe", true},
      {"forward slashes", L"#32770", L"Z:/opt/Tessaron.exe", true},
      {"an Explorer window of a folder named Tessaron", L"CabinetWClass", L"C:\\Windows\\explorer.exe", false},
      {"a dialog of another program", L"#32770", L"C:\\Windows\\notepad.exe", false},
      {"a folder named Tessaron.exe", L"#32770", L"C:\\Tessaron.exe\\other.exe", false},
      {"a name that only ends alike", L"#32770", L"C:\\Tools\\NotTessaron.exe", false},
      {"the tool's image, another class", L"Static", L"C:\\Tools\\Tessaron.exe", false},
      {"the image could not be read", L"#32770", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsToolWindow(c.className, c.image), c.tool) << c.what;
}

}  // namespace
}  // namespace tessaron::win
