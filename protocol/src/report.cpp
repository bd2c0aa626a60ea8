/*
 * Builds, copies and reads the fixed 64-byte report. Both makeReport overloads zero every byte
 * before setting group and sub-command, so unused payload is zero. Each integer helper checks that
 * its field fits inside the 64 bytes, skipping the write or returning 0 when it would overrun.
 */
#include "tessaron/protocol/report.h"

#include <cstring>

namespace tessaron::proto {

Report makeReport(std::uint8_t group) {
  Report r{};
  r[at::kGroup] = group;
  return r;
}

Report makeReport(std::uint8_t group, std::uint8_t sub) {
  Report r = makeReport(group);
  r[at::kSub] = sub;
  return r;
}

Report withReportId(Report r) {
  r[at::kReportIdSlot] = kReportId;
  return r;
}

Report fromBytes(const unsigned char* bytes) {
  Report r{};
  // A null source gives an all-zero report; a null destination in toBytes writes nothing.
  if (bytes) std::memcpy(r.data(), bytes, kReportSize);
  return r;
}

void toBytes(const Report& r, unsigned char* out) {
  if (out) std::memcpy(out, r.data(), kReportSize);
}

void putLe16(Report& r, std::size_t pos, std::uint16_t v) {
  if (pos + 2 > kReportSize) return;
  r[pos] = std::uint8_t(v & 0xFF);
  r[pos + 1] = std::uint8_t(v >> 8);
}

void putLe32(Report& r, std::size_t pos, std::uint32_t v) {
  if (pos + 4 > kReportSize) return;
  for (std::size_t i = 0; i < 4; ++i) r[pos + i] = std::uint8_t(v >> (8 * i));
}

std::uint16_t getLe16(const Report& r, std::size_t pos) {
  if (pos + 2 > kReportSize) return 0;
  // Bytes are promoted to int before the shift, so the high byte is not lost.
  return std::uint16_t(r[pos] | (r[pos + 1] << 8));
}

std::uint32_t getLe24(const Report& r, std::size_t pos) {
  if (pos + 3 > kReportSize) return 0;
  return std::uint32_t(r[pos]) | (std::uint32_t(r[pos + 1]) << 8) | (std::uint32_t(r[pos + 2]) << 16);
}

std::uint32_t getLe32(const Report& r, std::size_t pos) {
  if (pos + 4 > kReportSize) return 0;
  // The bound is checked for all four bytes first, so position 61 reads 0 rather than three bytes.
  return getLe24(r, pos) | (std::uint32_t(r[pos + 3]) << 24);
}

}  // namespace tessaron::proto
