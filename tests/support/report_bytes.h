// Test helpers: reports written as their leading bytes, compared whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "tessaron/protocol/report.h"

namespace tessaron::test {

// A report whose leading bytes are given; every byte after them is 0.
inline proto::Report bytes(std::initializer_list<int> lead) {
  proto::Report r{};
  std::size_t i = 0;
  for (int b : lead) {
    if (i == r.size()) break;
    r[i++] = std::uint8_t(b);
  }
  return r;
}

// A report from its bytes 1, 2, ... (as a dialog fills it); byte 0 and the rest stay 0.
inline proto::Report bytesFrom1(std::initializer_list<int> lead) {
  proto::Report r{};
  std::size_t i = 1;
  for (int b : lead) r[i++] = std::uint8_t(b);
  return r;
}

// "A2 00 05 ..." up to the last non-zero byte, so that failures stay readable.
inline std::string hex(const proto::Report& r) {
  std::size_t end = r.size();
  while (end > 2 && r[end - 1] == 0) --end;
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < end; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", r[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

// All 64 bytes equal; on failure names the first differing byte.
inline ::testing::AssertionResult sameReport(const proto::Report& actual, const proto::Report& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " differs\n  actual:   " << hex(actual)
                                           << "\n  expected: " << hex(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tessaron::test
