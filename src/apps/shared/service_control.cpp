#include "apps/shared/service_control.h"

#include <windows.h>

#include <vector>

#include "channel/channel_codec.h"
#include "platform/names.h"
#include "platform/win32/handles.h"

namespace orlaven::ui {

namespace {

// How long the request may take to go out (ms).
constexpr DWORD kWriteLimitMs = 1000;

// The service's state and process id; nothing when it cannot be asked.
bool queryService(SERVICE_STATUS_PROCESS& status) {
  const platform::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  const platform::ServiceHandle service(
      OpenServiceW(manager.get(), names::kServiceW.data(), SERVICE_QUERY_STATUS));
  if (!service) return false;
  DWORD needed = 0;
  return QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof status, &needed) != FALSE;
}

}  // namespace

// GetNamedPipeServerProcessId names the process that created this instance of
// the pipe; the service manager names the service's process. Windows keeps a
// standard user from creating an instance of the service's pipe while the
// service holds it (its access list grants no FILE_CREATE_PIPE_INSTANCE), but
// not from creating the name while the service is stopped. Wine checks no
// access list at all.
bool pipeServerIsTheService(void* pipe) {
  ULONG serverPid = 0;
  SERVICE_STATUS_PROCESS status{};
  return GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &serverPid) &&
         queryService(status) && status.dwCurrentState == SERVICE_RUNNING &&
         status.dwProcessId == serverPid;
}

bool serviceRunning() {
  SERVICE_STATUS_PROCESS status{};
  return queryService(status) && status.dwCurrentState == SERVICE_RUNNING;
}

bool requestSettingsReload() {
  // The access an elevated administrator holds on the pipe; the identification
  // level lets the service check who asks without ever acting as that user.
  platform::KernelHandle pipe(
      CreateFileW(names::kPipe, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe || !pipeServerIsTheService(pipe.get())) return false;
  const std::vector<std::uint8_t> frame = channel::encodeRequest(channel::Request::ReloadSettings);
  platform::KernelHandle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!written) return false;
  OVERLAPPED write{};
  write.hEvent = written.get();
  if (!WriteFile(pipe.get(), frame.data(), static_cast<DWORD>(frame.size()), nullptr, &write) &&
      GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  if (WaitForSingleObject(written.get(), kWriteLimitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe.get(), &write);
  }
  DWORD done = 0;
  return GetOverlappedResult(pipe.get(), &write, &done, TRUE) && done == frame.size();
}

}  // namespace orlaven::ui
