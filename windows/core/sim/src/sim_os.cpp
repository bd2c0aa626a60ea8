/*
 * Every call is recorded in public fields for the test to inspect, and results come from fields
 * the test sets. Window titles and message names match exactly and case-sensitively.
 */
#include "tessaron/windows/sim_os.h"

namespace tessaron::win {

bool SimOsServices::QueryVersion(OsVersion& out) {
  if (!version) return false;
  out = *version;
  return true;
}

// The first new name gets 0xC000 and the next 0xC001; asking again for a known name returns its
// existing id.
std::uint32_t SimOsServices::RegisterMessage(std::wstring_view name) {
  // Registered messages live in 0xC000..0xFFFF, the same for every caller.
  auto it = messages_.find(name);
  if (it != messages_.end()) return it->second;
  const auto id = std::uint32_t(0xC000 + messages_.size());
  messages_.emplace(std::wstring(name), id);
  return id;
}

bool SimOsServices::WindowExists(std::wstring_view title) { return windows_.find(title) != windows_.end(); }

bool SimOsServices::PostToWindow(std::wstring_view title, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
  auto it = windows_.find(title);
  if (it == windows_.end()) return false;
  it->second.push_back({message, wParam, lParam});
  return true;
}

// An unknown or removed title gives an empty list.
std::vector<SimOsServices::Posted> SimOsServices::PostedTo(std::wstring_view title) const {
  auto it = windows_.find(title);
  return it == windows_.end() ? std::vector<Posted>{} : it->second;
}

// Each start is recorded, including the ones made to fail.
bool SimOsServices::StartProcess(std::wstring_view applicationPath, std::wstring_view commandLine) {
  starts.push_back({Start::Kind::Direct, std::wstring(applicationPath), std::wstring(commandLine), {}});
  return startSucceeds;
}

bool SimOsServices::StartElevated(std::wstring_view file, std::wstring_view parameters,
                                  std::wstring_view directory) {
  starts.push_back({Start::Kind::Elevated, std::wstring(file), std::wstring(parameters), std::wstring(directory)});
  return elevationGranted;
}

bool SimOsServices::RunAndWait(std::wstring_view applicationPath, std::wstring_view commandLine) {
  starts.push_back({Start::Kind::RunAndWait, std::wstring(applicationPath), std::wstring(commandLine), {}});
  return startSucceeds;
}

std::optional<std::uint32_t> SimTimerHost::Interval(std::uintptr_t id) const {
  auto it = timers_.find(id);
  if (it == timers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tessaron::win
