/*
 * Wraps one service control manager handle and one service handle. Open replaces any earlier pair.
 * QueryStatus and Start work only on the service handle and return false until an Open has
 * succeeded. Close releases both handles and is also run by the destructor.
 */
#include "tessaron/windows/platform/win32_services.h"

#include <windows.h>

#include <string>

#include "tessaron/windows/platform/win32_log.h"

namespace tessaron::win {

Win32ServiceControl::~Win32ServiceControl() { Close(); }

ServiceControl::Opened Win32ServiceControl::Open(std::wstring_view service) {
  // This releases handles from an earlier Open, so calling Open again does not leak them.
  Close();
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
  if (!manager) {
    LogFailure(L"OpenSCManagerW", GetLastError());
    return Opened::NoManager;
  }
  SC_HANDLE handle = OpenServiceW(manager, std::wstring(service).c_str(),
                                  SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  if (!handle) {
    // A system without the service is no failure worth a line on every tick.
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_DOES_NOT_EXIST) LogFailure(L"OpenServiceW " + std::wstring(service), error);
    // On failure, the manager is closed and both members stay null.
    CloseServiceHandle(manager);
    return Opened::NoService;
  }
  manager_ = manager;
  service_ = handle;
  return Opened::Yes;
}

bool Win32ServiceControl::QueryStatus(ServiceStatus& out) {
  if (!service_) return false;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(static_cast<SC_HANDLE>(service_), &status)) {
    LogFailure(L"QueryServiceStatus", GetLastError());
    return false;
  }
  out.state = status.dwCurrentState;
  out.waitHintMs = status.dwWaitHint;
  return true;
}

bool Win32ServiceControl::Start() {
  if (!service_) return false;
  if (StartServiceW(static_cast<SC_HANDLE>(service_), 0, nullptr)) return true;
  LogFailure(L"StartServiceW", GetLastError());
  return false;
}

void Win32ServiceControl::Close() {
  if (service_) CloseServiceHandle(static_cast<SC_HANDLE>(service_));
  if (manager_) CloseServiceHandle(static_cast<SC_HANDLE>(manager_));
  // Both handles are nulled so that a later Close or the destructor does not close them a second
  // time.
  service_ = manager_ = nullptr;
}

}  // namespace tessaron::win
