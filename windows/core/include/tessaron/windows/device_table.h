// The table of frames the Windows tool links to, and the rule that matches an
// HID interface path against it. The vendor IDs come from the build settings
// (TESSARON_VENDOR_ID, TESSARON_SECOND_VENDOR_ID); this is the only table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessaron/protocol/vendor.h"

namespace tessaron::win {

// An entry holds the vendor ID in the high 16 bits and the product ID in the low 16.
constexpr std::uint32_t DeviceEntry(std::uint16_t vendor, std::uint16_t product) {
  return (std::uint32_t(vendor) << 16) | product;
}

inline constexpr std::size_t kDeviceTableLength = 20;
using DeviceTable = std::array<std::uint32_t, kDeviceTableLength>;

// First the second vendor's product 0x0002, then the family's products
// 0x0001, 0x0002, 0x0003 and 0x0010..0x001F, in this order.
constexpr DeviceTable MakeDeviceTable(std::uint16_t familyVendor, std::uint16_t secondVendor) {
  DeviceTable t{};
  std::size_t i = 0;
  t[i++] = DeviceEntry(secondVendor, 0x0002);
  t[i++] = DeviceEntry(familyVendor, 0x0001);
  t[i++] = DeviceEntry(familyVendor, 0x0002);
  t[i++] = DeviceEntry(familyVendor, 0x0003);
  for (std::uint16_t pid = 0x0010; pid <= 0x001F; ++pid) t[i++] = DeviceEntry(familyVendor, pid);
  return t;
}

inline constexpr DeviceTable kDeviceTable = MakeDeviceTable(proto::kFamilyVendorId, proto::kSecondVendorId);

// "vid_7e55&pid_0001": the form an HID interface path carries, lower-case hex.
std::wstring DeviceIdText(std::uint32_t entry);

// Whether an interface path belongs to the collection `tag` of a frame in the
// table: the tag and one entry's id text must both occur in the path, compared
// case-sensitively. Returns the index of the first matching entry, or -1.
int MatchDevicePath(std::wstring_view path, std::wstring_view tag, const DeviceTable& table = kDeviceTable);

// Collection tags: commands and replies pass through "col03"; "col04" tells
// whether a frame is present.
inline constexpr std::wstring_view kCommandCollection = L"col03";
inline constexpr std::wstring_view kPresenceCollection = L"col04";

}  // namespace tessaron::win
