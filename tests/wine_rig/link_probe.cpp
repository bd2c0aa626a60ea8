// The Windows tool's own HID link (CHidLink on the Win32 HID system: the
// SetupDi walk, the "col03"/"col04" match, HidD_GetAttributes, the overlapped
// 64-byte ReadFile/WriteFile with report ID 0xFC), run in the wine rig's guest
// against the frame gadget through wine's HID stack. One line per fact, each
// starting with the guest's uptime (see rig_driver.cpp):
//   find-wait <s> (until the bus driver lists the frame), find col03|col04 yes|no, path <p>, open col03 yes|no,
//   attributes <vid> <pid> <release> (hex),
//   rtt <ms> <reply hex>   a read started, FC A3 00 written, the reply awaited
//   exchange 08 yes|no <reply hex>   the tool's own exchange (write, 50 ms, read)
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tessaron/protocol/report.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/platform/win32_hid.h"

#include "../wine_support/probe_output.h"

namespace {

std::wstring Uptime() {
  std::ifstream f("Z:\\proc\\uptime");
  std::string first;
  f >> first;
  return std::wstring(first.begin(), first.end());
}

void Say(const std::wstring& line) { PrintLine(Uptime() + L" " + line); }

std::wstring Hex(const unsigned char* b, std::size_t n) {
  std::wstring s;
  wchar_t t[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::swprintf(t, 4, L"%02x", b[i]);
    s += t;
  }
  return s;
}

std::wstring Hex4(unsigned v) {
  wchar_t t[8];
  std::swprintf(t, 8, L"%04x", v & 0xFFFF);
  return t;
}

}  // namespace

int wmain() {
  using namespace tessaron::win;
  namespace p = tessaron::proto;
  Win32HidSystem system;
  CHidLink link(system);
  // The first wine process of a session starts the bus driver, which lists
  // the hidraw nodes a while later: look again until it has (the tool itself
  // searches on every tick).
  const ULONGLONG asked = GetTickCount64();
  bool found = link.FindDevice(kCommandCollection);
  while (!found && GetTickCount64() - asked < 120000) {
    Sleep(500);
    found = link.FindDevice(kCommandCollection);
  }
  wchar_t waited[32];
  std::swprintf(waited, 32, L"%.1f", double(GetTickCount64() - asked) / 1000.0);
  Say(std::wstring(L"find-wait ") + waited);
  Say(std::wstring(L"find col03 ") + (found ? L"yes" : L"no"));
  Say(std::wstring(L"find col04 ") + (link.FindDevice(kPresenceCollection) ? L"yes" : L"no"));
  const bool open = link.OpenDevice(kCommandCollection);
  Say(std::wstring(L"open col03 ") + (open ? L"yes" : L"no"));
  if (!open) return 1;
  Say(L"path " + link.DevicePath());
  const HidAttributes a = link.QueryAttributes();
  Say(L"attributes " + Hex4(a.vendorId) + L" " + Hex4(a.productId) + L" " + Hex4(a.versionNumber));

  LARGE_INTEGER freq{};
  QueryPerformanceFrequency(&freq);
  for (int i = 0; i < 5; ++i) {
    p::Report reply{};
    p::Report command{};
    command[0] = 0xFC;
    command[1] = 0xA3;
    const std::uint32_t started = link.ReadReport(reply);
    LARGE_INTEGER t0{}, t1{};
    QueryPerformanceCounter(&t0);
    const bool wrote = link.WriteReport(command);
    // The first reply through wine's stack can take over a second under
    // software emulation; a reply given up on would be read by the next look.
    const bool got = started == 0 || (started == err::kIoPending && link.AwaitRead(10000));
    QueryPerformanceCounter(&t1);
    wchar_t ms[32];
    std::swprintf(ms, 32, L"%.1f", double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(freq.QuadPart));
    Say(L"rtt " + std::wstring(got && wrote ? ms : L"-") + L" " + Hex(reply.data(), reply.size()));
    Sleep(100);
  }
  p::Report mode{}, modeReply{};
  mode[0] = 0xFC;
  mode[1] = 0x08;
  const bool ok = link.Exchange(mode, modeReply);
  Say(std::wstring(L"exchange 08 ") + (ok ? L"yes " : L"no ") + Hex(modeReply.data(), modeReply.size()));
  link.CloseDevice();
  Say(L"end");
  return 0;
}
