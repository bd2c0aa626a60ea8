// The 64-byte device report and its two layouts.
//
// Byte 0 is the report-ID slot (0xFC on the wire; the Linux senders leave it 0
// and the hiddev transport supplies the ID), byte 1 the command group. Newer
// groups carry sub-command, length and a reserved byte before the payload at
// byte 5; older groups put their parameters straight from byte 2 on.
// Multi-byte integers are little-endian. There is no checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaron::proto {

inline constexpr std::size_t kReportSize = 64;
inline constexpr std::uint8_t kReportId = 0xFC;  // 252

using Report = std::array<std::uint8_t, kReportSize>;

// Byte positions shared by every report.
namespace at {
inline constexpr std::size_t kReportIdSlot = 0;
inline constexpr std::size_t kGroup = 1;
// Newer groups (0x30, 0xA2, 0xA3, 0xA5, 0xA7).
inline constexpr std::size_t kSub = 2;
inline constexpr std::size_t kLength = 3;
inline constexpr std::size_t kReserved = 4;
inline constexpr std::size_t kPayload = 5;
// Older groups (0x01..0x10, 0xFF): parameters start right after the group.
inline constexpr std::size_t kParams = 2;
}  // namespace at

// A cleared report with the group (and, for newer groups, the sub-command).
Report makeReport(std::uint8_t group);
Report makeReport(std::uint8_t group, std::uint8_t sub);

// Returns the report with 0xFC in byte 0: the form the Windows senders write.
Report withReportId(Report r);

// Copies a raw 64-byte buffer into a Report (and back).
Report fromBytes(const unsigned char* bytes);
void toBytes(const Report& r, unsigned char* out);

// Little-endian and signed-byte helpers. Positions must leave room for the
// field inside the 64 bytes; fields that would run past the end are not
// written and read as 0.
void putLe16(Report& r, std::size_t pos, std::uint16_t v);
void putLe32(Report& r, std::size_t pos, std::uint32_t v);
std::uint16_t getLe16(const Report& r, std::size_t pos);
std::uint32_t getLe24(const Report& r, std::size_t pos);
std::uint32_t getLe32(const Report& r, std::size_t pos);

// Two's complement byte <-> int (-128..127). Values outside the range keep
// their low 8 bits, as a byte store in the device would.
constexpr int toSigned8(std::uint8_t b) { return b < 0x80 ? int(b) : int(b) - 256; }
constexpr std::uint8_t fromSigned8(int v) { return std::uint8_t(v & 0xFF); }

// 16-bit two's complement for geometry values that may be negative.
constexpr std::uint16_t fromSigned16(int v) { return std::uint16_t(v & 0xFFFF); }
constexpr int toSigned16(std::uint16_t v) { return v < 0x8000 ? int(v) : int(v) - 65536; }

}  // namespace tessaron::proto
