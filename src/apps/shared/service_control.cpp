#include "apps/shared/service_control.h"

#include <windows.h>

#include <optional>
#include <span>
#include <vector>

#include "channel/channel_codec.h"
#include "platform/names.h"
#include "platform/win32/handles.h"

namespace orlaven::ui {

namespace {

// How long the request may take to go out (ms).
constexpr DWORD kWriteLimitMs = 1000;
// How long the service's acknowledgement may take to come back (ms): it is
// sent by the channel's thread as soon as the request is read.
constexpr ULONGLONG kAckLimitMs = 5000;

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
  platform::KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return false;
  OVERLAPPED write{};
  write.hEvent = done.get();
  if (!WriteFile(pipe.get(), frame.data(), static_cast<DWORD>(frame.size()), nullptr, &write) &&
      GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  if (WaitForSingleObject(done.get(), kWriteLimitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe.get(), &write);
  }
  DWORD written = 0;
  if (!GetOverlappedResult(pipe.get(), &write, &written, TRUE) || written != frame.size())
    return false;
  // The service greets with its state, then answers the request; the pipe
  // stays open until the answer has come, so the request cannot be lost
  // unseen with a closed end.
  channel::FrameReader frames;
  std::vector<std::uint8_t> buffer(2048);
  const ULONGLONG until = GetTickCount64() + kAckLimitMs;
  for (;;) {
    while (std::optional<std::vector<std::uint8_t>> body = frames.next()) {
      if (const auto ack = channel::decodeAcknowledgement(*body);
          ack && ack->request == channel::Request::ReloadSettings) {
        return ack->result == channel::RequestResult::Taken;
      }
    }
    const ULONGLONG now = GetTickCount64();
    if (frames.broken() || now >= until) return false;
    OVERLAPPED read{};
    read.hEvent = done.get();
    ResetEvent(done.get());
    if (!ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (WaitForSingleObject(done.get(), static_cast<DWORD>(until - now)) != WAIT_OBJECT_0)
      CancelIoEx(pipe.get(), &read);
    DWORD got = 0;
    if (!GetOverlappedResult(pipe.get(), &read, &got, TRUE)) return false;
    frames.feed(std::span<const std::uint8_t>(buffer.data(), got));
  }
}

}  // namespace orlaven::ui
