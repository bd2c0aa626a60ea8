/*
 * Deletes two obsolete Run values and parses leading decimals with saturation.
 */
#include "tessaron/windows/registry.h"

#include <limits>

namespace tessaron::win {

void DeleteObsoleteRunValues(RegistryStore& store) {
  store.DeleteRegValue(RegRoot::CurrentUser, reg::kRunKey, reg::kObsoleteServiceRun);
  store.DeleteRegValue(RegRoot::CurrentUser, reg::kRunKey, reg::kObsoleteToolMenuRun);
}

// Reads digits up to the first non-digit: "40px" gives 40 and a text with no leading digit gives
// 0. Values past the 32-bit maximum saturate at 4294967295.
std::uint32_t LeadingDecimal(std::wstring_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + std::uint64_t(c - L'0');
    if (value > kMax) return std::uint32_t(kMax);
  }
  return std::uint32_t(value);
}

}  // namespace tessaron::win
