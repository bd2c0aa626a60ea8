// A simulated service control manager for the Linux tests: one service whose
// status the test sets, and a script of the statuses it reports after a start.
#pragma once

#include <deque>
#include <string>

#include "tessaron/windows/service_control.h"

namespace tessaron::win {

class SimServiceControl : public ServiceControl {
 public:
  Opened Open(std::wstring_view service) override;
  bool QueryStatus(ServiceStatus& out) override;
  bool Start() override;
  void Close() override;

  // ---- set by the test ------------------------------------------------------
  bool managerDenied = false;  // OpenSCManagerW fails (missing rights)
  bool serviceMissing = false;
  bool startFails = false;
  ServiceStatus status{svc::kStopped, 0};
  // Statuses reported by the queries after a successful start, one each;
  // once used up, the last one stays. A state of 0 makes that query fail.
  std::deque<ServiceStatus> afterStart;

  // ---- seen by the test -------------------------------------------------------
  int opens = 0;
  int closes = 0;
  int starts = 0;
  int queries = 0;
  std::wstring openedName;
  bool open = false;
};

}  // namespace tessaron::win
