// The HID side of CHidLink on Windows: SetupDi enumeration of the HID class
// interfaces and overlapped I/O with one event per direction.
#pragma once

#include "tessaron/windows/hid_system.h"

namespace tessaron::win {

class Win32HidSystem : public HidSystem {
 public:
  HidWalk WalkInterfaces(const std::function<bool(const std::wstring& path)>& visit) override;
  std::unique_ptr<HidPort> CreatePort() override;
};

}  // namespace tessaron::win
