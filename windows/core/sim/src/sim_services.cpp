/*
 * Stands in for a service controller: preset flags choose how Open, Start and QueryStatus fail,
 * counters record each call, and once Start has run each status query takes the next queued
 * status.
 */
#include "tessaron/windows/sim_services.h"

namespace tessaron::win {

ServiceControl::Opened SimServiceControl::Open(std::wstring_view service) {
  ++opens;
  openedName = service;
  if (managerDenied) return Opened::NoManager;
  if (serviceMissing) return Opened::NoService;
  open = true;
  return Opened::Yes;
}

bool SimServiceControl::QueryStatus(ServiceStatus& out) {
  ++queries;
  if (!open) return false;
  if (starts > 0 && !afterStart.empty()) {
    status = afterStart.front();
    // The last queued status is never removed, so every later query repeats it.
    if (afterStart.size() > 1) afterStart.pop_front();
  }
  // A state of zero counts as no status at all.
  if (status.state == 0) return false;
  out = status;
  return true;
}

bool SimServiceControl::Start() {
  if (!open || startFails || status.state != svc::kStopped) return false;
  ++starts;
  return true;
}

void SimServiceControl::Close() {
  ++closes;
  open = false;
}

}  // namespace tessaron::win
