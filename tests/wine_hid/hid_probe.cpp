// Runs the real HID search and link under wine, which has virtual HID devices
// of its own but none of ours. Prints what it found, one fact per line:
//   interfaces <n>, path <p> (each), find col03 yes|no, find col04 yes|no,
//   open col03 yes|no, read-closed <code>,
// and, on the first interface it can open for reading, an overlapped read
// that is waited for, cancelled and closed:
//   port <path>, port-read <code> <waited|timed-out|-> <cancel-delivered 0|1>,
//   port-read-closed <code of a read started after the close>
#include <windows.h>

#include <cstdio>
#include <string>

#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/platform/win32_hid.h"

#include "../wine_support/probe_output.h"

namespace {

const wchar_t* YesNo(bool b) { return b ? L"yes" : L"no"; }

}  // namespace

int wmain() {
  using namespace tessaron::win;
  Win32HidSystem system;

  std::vector<std::wstring> paths;
  const HidWalk walk = system.WalkInterfaces([&](const std::wstring& p) {
    paths.push_back(p);
    return false;
  });
  PrintLine(L"walk " + std::wstring(walk == HidWalk::Failed ? L"failed" : L"finished"));
  PrintLine(L"interfaces " + std::to_wstring(paths.size()));
  for (const auto& p : paths) PrintLine(L"path " + p);

  CHidLink link(system);
  PrintLine(std::wstring(L"find col03 ") + YesNo(link.FindDevice(kCommandCollection)));
  PrintLine(std::wstring(L"find col04 ") + YesNo(link.FindDevice(kPresenceCollection)));
  PrintLine(std::wstring(L"open col03 ") + YesNo(link.OpenDevice(kCommandCollection)));
  unsigned char buffer[64];
  PrintLine(L"read-closed " + std::to_wstring(link.ReadReport(buffer)));
  PrintLine(std::wstring(L"await-closed ") + YesNo(link.AwaitRead(100)));

  // The overlapped read path on a device that never answers our report size.
  for (const auto& p : paths) {
    auto port = system.CreatePort();
    if (!port->Open(p).read) continue;
    PrintLine(L"port " + p);
    const std::uint32_t code = port->StartRead();
    std::wstring waited = L"-";
    if (code == err::kIoPending) {
      waited = port->WaitRead(300) == WaitOutcome::Signalled ? L"waited" : L"timed-out";
    }
    const bool delivered = port->CancelRead();
    port->Close();
    PrintLine(L"port-read " + std::to_wstring(code) + L" " + waited + L" " + std::to_wstring(int(delivered)));
    PrintLine(L"port-read-closed " + std::to_wstring(port->StartRead()));
    break;
  }
  return 0;
}
