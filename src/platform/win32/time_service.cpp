// The Windows Time service, asked through the service control manager and its
// registry parameters. Both are readable without elevation on Windows: the
// manager grants SC_MANAGER_CONNECT and W32Time's own access list grants
// SERVICE_QUERY_STATUS to authenticated users (LOCAL SERVICE included), and
// HKLM\SYSTEM\CurrentControlSet\Services\W32Time\Parameters is readable by
// Users. Wine checks none of these rights, and has no W32Time service at all
// unless one is installed, so there the answer is false.
#include "platform/time_service.h"

#include <windows.h>

#include "platform/names.h"
#include "platform/win32/handles.h"

namespace orlaven::platform {
namespace {

constexpr wchar_t kParametersKey[] = L"SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters";

// Running, stopped, or unknown: a refusal (ERROR_ACCESS_DENIED: a policy or
// a hardened access list) says nothing of whether it runs; only a service
// that does not exist is not running for certain.
TimeServiceState serviceRunning() {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return TimeServiceState::Unknown;
  const ServiceHandle service(
      OpenServiceW(manager.get(), names::kWindowsTimeService, SERVICE_QUERY_STATUS));
  if (!service) {
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? TimeServiceState::NotSyncing
                                                          : TimeServiceState::Unknown;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) return TimeServiceState::Unknown;
  return status.dwCurrentState == SERVICE_RUNNING ? TimeServiceState::Syncing
                                                  : TimeServiceState::NotSyncing;
}

// Parameters\Type: NT5DS (domain hierarchy), NTP (the configured peers),
// AllSync, or NoSync (runs, but sets nothing). A value that cannot be read is
// taken as the default, which synchronises.
bool typeSynchronises() {
  wchar_t type[32] = {};
  DWORD bytes = sizeof type;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kParametersKey, L"Type", RRF_RT_REG_SZ, nullptr, type,
                   &bytes) != ERROR_SUCCESS)
    return true;
  return CompareStringOrdinal(type, -1, L"NoSync", -1, TRUE) != CSTR_EQUAL;
}

}  // namespace

TimeServiceState timeServiceState() {
  const TimeServiceState running = serviceRunning();
  if (running != TimeServiceState::Syncing) return running;
  return typeSynchronises() ? TimeServiceState::Syncing : TimeServiceState::NotSyncing;
}

bool otherTimeServiceSyncing() {
  return timeServiceState() != TimeServiceState::NotSyncing;
}

}  // namespace orlaven::platform
