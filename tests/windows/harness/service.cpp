// The service as a panel sees it: requests written to its pipe, the snapshot
// it sends, its state in the service manager; and the session kept up for it.
#include <windows.h>

#include <optional>
#include <vector>

#include "channel/channel_codec.h"
#include "command.h"
#include "pipe_reader.h"
#include "platform/names.h"

namespace harness {
namespace {

Outcome serviceRequest(const Args& args) {
  orlaven::channel::Request request;
  if (args[0] == "sync") {
    request = orlaven::channel::Request::Sync;
  } else if (args[0] == "query") {
    request = orlaven::channel::Request::Query;
  } else if (args[0] == "reload") {
    request = orlaven::channel::Request::ReloadSettings;
  } else {
    return {2, "unknown request " + args[0]};
  }
  const HANDLE pipe = openServicePipe();
  if (pipe == INVALID_HANDLE_VALUE)
    return fail("the pipe does not open: " + std::to_string(GetLastError()));
  const bool sent = writeBytes(pipe, orlaven::channel::encodeRequest(request));
  CloseHandle(pipe);
  return sent ? ok("sent " + args[0]) : fail("the request was not written");
}

Outcome serviceSnapshot(const Args&) {
  const HANDLE pipe = openServicePipe();
  if (pipe == INVALID_HANDLE_VALUE)
    return fail("the pipe does not open: " + std::to_string(GetLastError()));
  std::optional<orlaven::channel::Snapshot> snapshot;
  {
    SnapshotReader reader(pipe);
    snapshot = reader.next(3000);
  }
  CloseHandle(pipe);
  if (!snapshot) return fail("no snapshot within 3 s");
  return ok(gbkText(snapshot->statusLine) + " | " + gbkText(snapshot->syncLine) +
            " | buttons=" + (snapshot->syncButtonsEnabled ? "1" : "0") +
            " | w32time=" + (snapshot->otherTimeServiceSyncing ? "1" : "0"));
}

// The service's state as the service manager tells it.
std::string serviceState() {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return "no service manager";
  std::string state = "absent";
  if (const SC_HANDLE service =
          OpenServiceW(manager, orlaven::names::kServiceW.data(), SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) {
      state = "unknown";
    } else if (status.dwCurrentState == SERVICE_RUNNING) {
      state = "running";
    } else if (status.dwCurrentState == SERVICE_STOPPED) {
      state = "stopped";
    } else {
      state = "pending " + std::to_string(status.dwCurrentState);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return state;
}

Outcome serviceRunning(const Args&) {
  const std::string state = serviceState();
  return state == "running" ? ok(state) : fail(state);
}

Outcome serviceStopped(const Args&) {
  const std::string state = serviceState();
  return state == "stopped" ? ok(state) : fail(state);
}

// Asks the service to stop and times it: from the stop control's call to the
// first STOPPED that the manager reports, looked at every 5 ms, in ms. Fails
// when the service is not running or still not stopped after the limit.
// Windows grants SERVICE_STOP by the service's access list (by default to
// SYSTEM and Administrators, not to a standard user); Wine checks none, so
// the harness stops it as the prefix's user.
Outcome serviceStopTimed(const Args& args) {
  long limitMs = 0;
  if (!parseInt(args[0], limitMs) || limitMs <= 0) return {2, "not a number of ms: " + args[0]};
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return fail("no service manager");
  const SC_HANDLE service =
      OpenServiceW(manager, orlaven::names::kServiceW.data(), SERVICE_STOP | SERVICE_QUERY_STATUS);
  CloseServiceHandle(manager);
  if (service == nullptr) return fail("no service Orlaven");
  LARGE_INTEGER frequency{}, start{}, now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    const DWORD error = GetLastError();
    CloseServiceHandle(service);
    return fail("the stop control failed: " + std::to_string(error));
  }
  long elapsedMs = 0;
  bool stopped = false;
  for (;;) {
    stopped = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
    QueryPerformanceCounter(&now);
    elapsedMs = static_cast<long>((now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    if (stopped || elapsedMs > limitMs) break;
    Sleep(5);
  }
  CloseServiceHandle(service);
  const std::string figure = std::to_string(elapsedMs) + " ms";
  return stopped ? ok("stopped in " + figure) : fail("not stopped after " + figure);
}

// Wine ends its server, and the service manager and its services with it,
// about 3 s after the last ordinary program of the session. One wait, no
// polling: the keep-alive costs no CPU while the session's CPU is measured.
Outcome keepAlive(const Args& args) {
  long ms = 0;
  if (!parseInt(args[0], ms) || ms < 0) return {2, "not a number of ms: " + args[0]};
  Sleep(static_cast<DWORD>(ms));
  return ok("kept alive " + args[0] + " ms");
}

std::wstring fromUtf8(const std::string& text) {
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

// A program that takes the service's pipe name first (as any user may while
// the service is stopped): creates \\.\pipe\Orlaven as its first instance,
// writes the file <marker> once it holds the name, holds it <ms>, then lets go.
Outcome holdPipeName(const Args& args) {
  long ms = 0;
  if (!parseInt(args[0], ms) || ms < 0) return {2, "not a number of ms: " + args[0]};
  const HANDLE pipe = CreateNamedPipeW(
      orlaven::names::kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return fail("the name is not free: " + std::to_string(GetLastError()));
  const HANDLE marker = CreateFileW(fromUtf8(args[1]).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  Sleep(static_cast<DWORD>(ms));
  CloseHandle(pipe);
  return ok("held the pipe's name " + args[0] + " ms");
}

// One process that opens <n> connections to the service's pipe and never
// reads: how many opened, and how many the service kept (the others it
// disconnected), held for <ms> before all are closed.
Outcome holdConnections(const Args& args) {
  long n = 0, ms = 0;
  if (!parseInt(args[0], n) || n < 1) return {2, "not a number of connections: " + args[0]};
  if (!parseInt(args[1], ms) || ms < 0) return {2, "not a number of ms: " + args[1]};
  std::vector<HANDLE> held;
  for (long i = 0; i < n; ++i) {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 20 && h == INVALID_HANDLE_VALUE; ++tries) {
      h = CreateFileW(orlaven::names::kPipe, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                      OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) WaitNamedPipeW(orlaven::names::kPipe, 50);
    }
    if (h != INVALID_HANDLE_VALUE) held.push_back(h);
  }
  Sleep(500);  // the service has seen every one
  long kept = 0;
  for (HANDLE h : held) {
    DWORD available = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) ++kept;
  }
  Sleep(static_cast<DWORD>(ms));
  for (HANDLE h : held) CloseHandle(h);
  return ok("opened=" + std::to_string(held.size()) + " kept=" + std::to_string(kept));
}

}  // namespace

const std::vector<Command>& serviceCommands() {
  static const std::vector<Command> commands = {
      {"service-running", "  the service Orlaven is running (prints its state)", 0, 0,
       serviceRunning},
      {"service-stopped", "  the service Orlaven is installed and stopped", 0, 0, serviceStopped},
      {"service-request", "<sync|query|reload>  write one request to the service's pipe", 1, 1,
       serviceRequest},
      {"service-snapshot", "  the service's snapshot: status | sync | buttons=0/1 | w32time=0/1", 0,
       0, serviceSnapshot},
      {"service-stop-timed",
       "<limit-ms>  stop the service; the ms from the stop control to STOPPED (fails past the "
       "limit)",
       1, 1, serviceStopTimed},
      {"hold-pipe-name",
       "<ms> <marker-file>  create the service's pipe name first, hold it ms (a squatter)", 2, 2,
       holdPipeName},
      {"hold-connections",
       "<n> <ms>  open n connections to the service's pipe, never read, hold them ms", 2, 2,
       holdConnections},
      {"keep-alive", "<ms>  wait ms and do nothing: keeps the Wine session (and its services) up",
       1, 1, keepAlive},
  };
  return commands;
}

}  // namespace harness
