// The service control manager, for the one service the tool keeps running:
// Windows 7's tablet input service. The real side is in windows/platform; the
// simulated side (SimServiceControl) plays a service through its states.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaron::win {

inline constexpr std::wstring_view kTabletInputService = L"TabletInputService";

// Service states, numbered as Windows numbers them.
namespace svc {
inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;
}  // namespace svc

struct ServiceStatus {
  std::uint32_t state = 0;
  std::uint32_t waitHintMs = 0;
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  enum class Opened { Yes, NoManager, NoService };
  // OpenSCManagerW (local computer, default database, GENERIC_EXECUTE), then
  // OpenServiceW with SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS. On
  // NoService the manager is closed again.
  virtual Opened Open(std::wstring_view service) = 0;
  virtual bool QueryStatus(ServiceStatus& out) = 0;
  // StartServiceW with no arguments.
  virtual bool Start() = 0;
  // Closes the service and the manager.
  virtual void Close() = 0;
};

}  // namespace tessaron::win
