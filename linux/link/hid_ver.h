// The frame's identity record, one global for the whole program: the USB
// fields come from the device information, the rest from the A3 80 reply.
#pragma once

#include <cstdint>

typedef struct _HID_VER {
  std::uint32_t VendorID;
  std::uint32_t ProductID;
  std::uint32_t VersionNumber;  // release number, four hex digits (0x3012 is 3.0.1.2)
  std::uint32_t SVNNUM;         // firmware revision, 24 bits
  std::uint32_t CHECKSUM;       // firmware checksum
  std::uint32_t P_FID;          // PID prefix code
  std::uint32_t P_DATE;         // PID date code, 16 bits
  std::uint32_t P_NUM;          // PID number, 20 bits
} HID_VER;

extern HID_VER hidver;
