// Text forms of the frame's identity, shared by both version dialogs.
// Numbers are upper-case hexadecimal, padded with '0' to the width given and
// never cut when wider.
#pragma once

#include <cstdint>
#include <string>

namespace tessaron::proto {

std::string hexUpper(std::uint32_t value, int width);

// Release number as dotted hex groups: 0x3012 -> "3.0.1.2", 0x2C05 -> "2.C.0.5".
// The first group is everything above bit 11, so wider values are not cut.
std::string releaseDotted(std::uint32_t release);

// "KLVA" for prefix code 1, "KLVMNOA" for 2, "UNK" otherwise.
std::string pidPrefix(std::uint32_t fid);

// "<prefix> - <date, 4 digits><number, 5 digits>", e.g. "KLVA - DBCA12345".
std::string pidText(std::uint32_t fid, std::uint32_t date, std::uint32_t num);

// "<checksum, 8 digits> - <revision, 6 digits>", e.g. "11223344 - 030201".
std::string sidText(std::uint32_t checksum, std::uint32_t svn);

// "<vendor, 4 digits> - <product, 4 digits>".
std::string hardwareText(std::uint32_t vendor, std::uint32_t product);

}  // namespace tessaron::proto
