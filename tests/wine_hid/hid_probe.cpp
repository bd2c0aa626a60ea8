// Runs the real HID search and link under wine, which has virtual HID devices
// of its own but none of ours. Prints what it found, one fact per line:
//   interfaces <n>, path <p> (each), find col03 yes|no, find col04 yes|no,
//   open col03 yes|no, read-closed <code>,
// and, on the first interface it can open for reading, an overlapped read
// that is waited for, cancelled and closed:
//   port <path>, port-read <code> <waited|timed-out|-> <cancel-delivered 0|1>,
//   port-read-closed <code of a read started after the close>,
// a report written to that device and the port closed behind it:
//   port-write yes|no,
// a port opened on a path that does not exist:
//   missing-open <attributes read write as 0|1>,
// and then every line the platform layer logged meanwhile: log <text>.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/platform/win32_hid.h"
#include "tessaron/windows/platform/win32_log.h"

#include "../wine_support/probe_output.h"

namespace {

const wchar_t* YesNo(bool b) { return b ? L"yes" : L"no"; }

}  // namespace

int wmain() {
  using namespace tessaron::win;
  ForgetProbeLog();
  OpenToolLog();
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
    // Wine's devices take no report of ours: the write fails at once or in
    // its completion, which the close waits for.
    tessaron::proto::Report report{};
    report[0] = 0x01;
    const bool wrote = port->StartWrite(report);
    port->Close();
    PrintLine(std::wstring(L"port-write ") + YesNo(wrote));
    PrintLine(L"port-read " + std::to_wstring(code) + L" " + waited + L" " + std::to_wstring(int(delivered)));
    PrintLine(L"port-read-closed " + std::to_wstring(port->StartRead()));
    break;
  }

  auto missing = system.CreatePort();
  const HidOpened none = missing->Open(L"\\\\?\\hid#no_such_frame#0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  PrintLine(L"missing-open " + std::to_wstring(int(none.attributes)) + std::to_wstring(int(none.read)) +
            std::to_wstring(int(none.write)));
  PrintProbeLog();
  return 0;
}
