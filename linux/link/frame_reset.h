// The reset of the frame to its defaults, the same from the main window and
// the command line: a frame that keeps an identity record is warned first.
#pragma once

#include <cstdint>
#include <vector>

#include "tessaron/protocol/report.h"

namespace tessaron::link {

// The commands of a reset, in order, for a frame of release `release`; the
// sender pauses kResetPauseUs between them.
std::vector<proto::Report> resetReports(std::uint32_t release);
inline constexpr unsigned long kResetPauseUs = 500;

}  // namespace tessaron::link
