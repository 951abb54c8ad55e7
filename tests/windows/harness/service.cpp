// The service's channel as a panel sees it: requests written to the pipe, the
// snapshot the service sends, and how long the panel takes to show a new one.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "channel/channel_codec.h"
#include "command.h"
#include "finder.h"
#include "text.h"

namespace harness {
namespace {

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\Orlaven";
constexpr int kSyncLabel = 1004;

// Tries for up to 3 s: between two clients the service may have no instance
// listening for a moment (busy, or not yet made again).
HANDLE openPipe() {
  const DWORD start = GetTickCount();
  for (;;) {
    const HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetTickCount() - start > 3000) return pipe;
    Sleep(50);
  }
}

bool writeBytes(HANDLE pipe, const std::vector<std::uint8_t>& bytes) {
  OVERLAPPED write{};
  write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  bool ok = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) ||
            GetLastError() == ERROR_IO_PENDING;
  ok = ok && GetOverlappedResult(pipe, &write, &done, TRUE) && done == bytes.size();
  CloseHandle(write.hEvent);
  return ok;
}

// Reads snapshots as they come; each read waits at most `ms`.
class SnapshotReader {
 public:
  explicit SnapshotReader(HANDLE pipe)
      : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~SnapshotReader() {
    if (pending_) {
      CancelIoEx(pipe_, &read_);
      DWORD ignored = 0;
      GetOverlappedResult(pipe_, &read_, &ignored, TRUE);
    }
    CloseHandle(event_);
  }

  // The next snapshot, or nothing when none came within `ms` or the pipe broke.
  std::optional<orlaven::channel::Snapshot> next(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
      if (auto body = frames_.next()) return orlaven::channel::decodeSnapshot(*body);
      if (broken_ || frames_.broken()) return std::nullopt;
      if (!pending_) {
        read_ = OVERLAPPED{};
        read_.hEvent = event_;
        if (!ReadFile(pipe_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &read_) &&
            GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
          broken_ = true;
          return std::nullopt;
        }
        pending_ = true;
      }
      const DWORD spent = GetTickCount() - start;
      if (spent >= ms || WaitForSingleObject(event_, ms - spent) != WAIT_OBJECT_0)
        return std::nullopt;
      DWORD got = 0;
      pending_ = false;
      if (!GetOverlappedResult(pipe_, &read_, &got, FALSE) && GetLastError() != ERROR_MORE_DATA) {
        broken_ = true;
        return std::nullopt;
      }
      frames_.feed(std::span<const std::uint8_t>(buffer_.data(), got));
    }
  }

 private:
  HANDLE pipe_;
  HANDLE event_;
  OVERLAPPED read_{};
  bool pending_ = false;
  bool broken_ = false;
  std::array<std::uint8_t, 2048> buffer_{};
  orlaven::channel::FrameReader frames_;
};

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
  const HANDLE pipe = openPipe();
  if (pipe == INVALID_HANDLE_VALUE)
    return fail("the pipe does not open: " + std::to_string(GetLastError()));
  const bool sent = writeBytes(pipe, orlaven::channel::encodeRequest(request));
  CloseHandle(pipe);
  return sent ? ok("sent " + args[0]) : fail("the request was not written");
}

std::string gbkText(const std::string& gbk) {
  const int units =
      MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), units);
  return narrow(wide);
}

Outcome serviceSnapshot(const Args&) {
  const HANDLE pipe = openPipe();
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

double nowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// For each of <rounds>: asks the service for a cycle, takes the moment the
// snapshot with the new synchronisation line reaches this second client of the
// pipe (the cycle's end as the channel tells it), and watches the panel's
// label 1004 until it shows that line. Prints the delays in ms.
Outcome labelLatency(const Args& args) {
  long rounds = 0;
  if (!parseInt(args[0], rounds) || rounds < 1) return {2, "rounds must be a positive number"};
  const HWND panel = findPanel();
  if (panel == nullptr) return fail("no panel");
  const HWND label = GetDlgItem(panel, kSyncLabel);
  const HANDLE pipe = openPipe();
  if (pipe == INVALID_HANDLE_VALUE) return fail("the pipe does not open");
  std::vector<double> delays;
  std::string error;
  {
    SnapshotReader reader(pipe);
    std::optional<orlaven::channel::Snapshot> last = reader.next(3000);  // the greeting
    if (!last) error = "no first snapshot";
    for (long round = 0; error.empty() && round < rounds; ++round) {
      if (!writeBytes(pipe, orlaven::channel::encodeRequest(orlaven::channel::Request::Sync))) {
        error = "request not written";
        break;
      }
      double arrived = 0;
      std::wstring line;
      for (;;) {
        std::optional<orlaven::channel::Snapshot> s = reader.next(10000);
        if (!s) {
          error = "no snapshot with a new line";
          break;
        }
        // The snapshot that ends the cycle enables the buttons again.
        if (s->syncButtonsEnabled && s->syncLine != last->syncLine) {
          arrived = nowMs();
          line = widen(gbkText(s->syncLine));
          last = s;
          break;
        }
        last = s;
      }
      if (!error.empty()) break;
      for (;;) {
        if (windowText(label) == line) break;
        if (nowMs() - arrived > 5000) {
          error = "the label did not change within 5 s";
          break;
        }
      }
      if (!error.empty()) break;
      delays.push_back(nowMs() - arrived);
      Sleep(1100);  // the next cycle's line then differs in its time prefix
    }
  }
  CloseHandle(pipe);
  if (!error.empty()) return fail(error);
  std::sort(delays.begin(), delays.end());
  char text[160];
  std::snprintf(text, sizeof text, "rounds=%zu median_ms=%.2f p90_ms=%.2f max_ms=%.2f",
                delays.size(), delays[delays.size() / 2], delays[delays.size() * 9 / 10],
                delays.back());
  return ok(text);
}

// The service's state as the service manager tells it.
std::string serviceState() {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return "no service manager";
  std::string state = "absent";
  if (const SC_HANDLE service = OpenServiceW(manager, L"Orlaven", SERVICE_QUERY_STATUS)) {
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
      {"label-latency", "<rounds>  ms from a cycle's snapshot to the panel's label 1004 showing it",
       1, 1, labelLatency},
  };
  return commands;
}

}  // namespace harness
