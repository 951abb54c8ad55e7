#include "ui/service_connection.h"

#include <array>

namespace orlaven::ui {

namespace {

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\Orlaven";
constexpr wchar_t kServiceName[] = L"Orlaven";

// How long a missing or busy service is waited for before the next try (ms):
// the panel notices a service that came back within this.
constexpr DWORD kRetryMs = 500;

// How long one request may take to go out before the connection counts as
// broken (ms); a request is five bytes, so only a service that stopped reading
// gets near it.
constexpr DWORD kWriteLimitMs = 1000;

// Bytes asked for per read: any number of frames, or part of one.
constexpr DWORD kReadChunk = 2048;

// The process at the other end of the pipe is the running service "Orlaven".
// Without this check any program could create the pipe first while the
// service is stopped and feed the panel lines of its own.
//
// Windows: a standard user may open the service for SERVICE_QUERY_STATUS (the
// default service access list grants it to interactive users) and
// GetNamedPipeServerProcessId names the process that created this instance of
// the pipe. Wine grants every access and runs its services as processes of the
// same prefix, so the check passes there as it does on Windows.
bool serverIsTheService(HANDLE pipe) {
  ULONG serverPid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverPid)) return false;
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  const SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS);
  bool same = false;
  if (service != nullptr) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof status, &needed)) {
      same = status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId == serverPid;
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return same;
}

// Opens the pipe: nothing when the service does not listen (not installed,
// stopped) or every instance is busy.
//
// The access asked for is exactly what the pipe's access list grants an
// interactive user (read the state, write requests): GENERIC_WRITE would also
// ask for FILE_CREATE_PIPE_INSTANCE and the attributes, which Windows refuses
// to a standard user (ERROR_ACCESS_DENIED); Wine checks no access list.
// SECURITY_IDENTIFICATION: the service may learn who asks (to refuse a reload
// from a standard user) but can never act as this user.
KernelHandle openPipe() {
  HANDLE pipe =
      CreateFileW(kPipeName, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    // All instances busy: the service makes a new one at once; wait briefly.
    if (GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(kPipeName, kRetryMs)) {
      pipe = CreateFileW(kPipeName, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                         nullptr);
    }
    if (pipe == INVALID_HANDLE_VALUE) return {};
  }
  return KernelHandle(pipe);
}

// Writes one whole request; false when it could not go out within kWriteLimitMs.
bool writeRequest(HANDLE pipe, const std::vector<std::uint8_t>& bytes);

}  // namespace

ServiceConnection::ServiceConnection(std::function<void(channel::Snapshot)> snapshot,
                                     std::function<void()> lost)
    : snapshot_(std::move(snapshot)),
      lost_(std::move(lost)),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      requestEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ServiceConnection::~ServiceConnection() {
  stop();
}

void ServiceConnection::start() {
  if (thread_.joinable()) return;
  ResetEvent(stopEvent_.get());
  thread_ = std::thread([this] { run(); });
}

void ServiceConnection::stop() {
  SetEvent(stopEvent_.get());
  if (thread_.joinable()) thread_.join();
}

bool ServiceConnection::send(channel::Request request) {
  if (!connected_.load()) return false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  SetEvent(requestEvent_.get());
  return true;
}

void ServiceConnection::run() {
  lost_();  // nothing is known until the first snapshot
  while (WaitForSingleObject(stopEvent_.get(), 0) != WAIT_OBJECT_0) {
    KernelHandle pipe = openPipe();
    if (pipe && serverIsTheService(pipe.get())) {
      {
        std::lock_guard lock(mutex_);
        requests_.clear();  // asked while there was no service: not carried over
      }
      connected_.store(true);
      serve(pipe.get());
      connected_.store(false);
      CancelIoEx(pipe.get(), nullptr);
      lost_();
    }
    pipe.reset();
    WaitForSingleObject(stopEvent_.get(), kRetryMs);
  }
}

void ServiceConnection::serve(HANDLE pipe) {
  KernelHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readDone) return;
  channel::FrameReader frames;
  std::array<std::uint8_t, kReadChunk> buffer{};
  for (;;) {
    OVERLAPPED read{};
    read.hEvent = readDone.get();
    if (!ReadFile(pipe, buffer.data(), kReadChunk, nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
      return;  // the service has gone
    }
    // Requests go out while the read waits for the next snapshot.
    for (;;) {
      const std::array<HANDLE, 3> waits{stopEvent_.get(), readDone.get(), requestEvent_.get()};
      const DWORD woke = WaitForMultipleObjects(3, waits.data(), FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 + 1) break;
      if (woke != WAIT_OBJECT_0 + 2) {
        // Stop (or a failed wait): the pending read must end before `buffer` goes.
        CancelIoEx(pipe, &read);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &read, &ignored, TRUE);
        return;
      }
      std::vector<channel::Request> pending;
      {
        std::lock_guard lock(mutex_);
        pending.swap(requests_);
      }
      for (const channel::Request request : pending) {
        if (!writeRequest(pipe, channel::encodeRequest(request))) {
          CancelIoEx(pipe, &read);
          DWORD ignored = 0;
          GetOverlappedResult(pipe, &read, &ignored, TRUE);
          return;
        }
      }
    }
    DWORD got = 0;
    if (!GetOverlappedResult(pipe, &read, &got, FALSE) && GetLastError() != ERROR_MORE_DATA) {
      return;  // broken pipe: the service stopped
    }
    frames.feed(std::span<const std::uint8_t>(buffer.data(), got));
    // Only the newest snapshot matters: every snapshot is whole.
    std::optional<channel::Snapshot> newest;
    while (std::optional<std::vector<std::uint8_t>> body = frames.next()) {
      std::optional<channel::Snapshot> snapshot = channel::decodeSnapshot(*body);
      if (!snapshot) return;  // not what the service sends: drop this peer
      newest = std::move(snapshot);
    }
    if (frames.broken()) return;
    if (newest) snapshot_(std::move(*newest));
  }
}

bool serviceRunning() {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  bool running = false;
  if (const SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return running;
}

bool requestSettingsReload() {
  KernelHandle pipe = openPipe();
  if (!pipe || !serverIsTheService(pipe.get())) return false;
  return writeRequest(pipe.get(), channel::encodeRequest(channel::Request::ReloadSettings));
}

namespace {

bool writeRequest(HANDLE pipe, const std::vector<std::uint8_t>& bytes) {
  KernelHandle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!written) return false;
  OVERLAPPED write{};
  write.hEvent = written.get();
  if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) &&
      GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  if (WaitForSingleObject(written.get(), kWriteLimitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &write);
  }
  DWORD done = 0;
  return GetOverlappedResult(pipe, &write, &done, TRUE) && done == bytes.size();
}

}  // namespace

}  // namespace orlaven::ui
