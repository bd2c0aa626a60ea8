// The service control manager on Windows.
#pragma once

#include "tessaron/windows/service_control.h"

namespace tessaron::win {

class Win32ServiceControl : public ServiceControl {
 public:
  ~Win32ServiceControl() override;
  Opened Open(std::wstring_view service) override;
  bool QueryStatus(ServiceStatus& out) override;
  bool Start() override;
  void Close() override;

 private:
  void* manager_ = nullptr;  // SC_HANDLE
  void* service_ = nullptr;  // SC_HANDLE
};

}  // namespace tessaron::win
