/*
 * Turns identity numbers into display text, all built on hexUpper, which emits upper-case hex
 * digits most significant first and then left-pads them with zeros.
 */
#include "tessaron/protocol/identity_text.h"

namespace tessaron::proto {

std::string hexUpper(std::uint32_t value, int width) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The do-while emits at least one digit, so a value of 0 gives "0" even with width 0.
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Output longer than the width is kept whole: hexUpper(0x12345, 4) gives "12345".
  if (int(out.size()) < width) out.insert(0, std::size_t(width) - out.size(), '0');
  return out;
}

std::string releaseDotted(std::uint32_t release) {
  return hexUpper(release >> 12, 0) + "." + hexUpper((release >> 8) & 0xF, 0) + "." +
         hexUpper((release >> 4) & 0xF, 0) + "." + hexUpper(release & 0xF, 0);
}

std::string pidPrefix(std::uint32_t fid) {
  switch (fid) {
    case 1: return "KLVA";
    case 2: return "KLVMNOA";
    default: return "UNK";
  }
}

std::string pidText(std::uint32_t fid, std::uint32_t date, std::uint32_t num) {
  return pidPrefix(fid) + " - " + hexUpper(date, 4) + hexUpper(num, 5);
}

std::string sidText(std::uint32_t checksum, std::uint32_t svn) {
  return hexUpper(checksum, 8) + " - " + hexUpper(svn, 6);
}

std::string hardwareText(std::uint32_t vendor, std::uint32_t product) {
  return hexUpper(vendor, 4) + " - " + hexUpper(product, 4);
}

}  // namespace tessaron::proto
