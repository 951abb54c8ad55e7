#include "channel/win32/channel_client.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orlaven::platform {

namespace {

constexpr DWORD kReadChunkBytes = 2048;

// A busy pipe (every instance taken: another panel connected a moment ago and
// the service has not yet opened the next one) is a service that runs. The
// client waits for the next instance in slices of this many ms, up to
// kBusySlices times, before it reports the service as unreachable.
constexpr DWORD kBusySliceMilliseconds = 100;
constexpr int kBusySlices = 20;

struct Event {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset
  ~Event() {
    if (h) CloseHandle(h);
  }
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
};

}  // namespace

struct ChannelClient::State {
  SnapshotHandler onSnapshot;
  ConnectionHandler onConnection;
  std::wstring pipePath;
  ServerCheck acceptServer;
  Event stop;
  Event sendWanted;
  std::mutex pendingMutex;
  std::vector<channel::Request> pending;  // distinct kinds, in the order first asked (guarded)
  std::atomic<bool> connected{false};
  std::thread thread;

  std::vector<std::uint8_t> takePending() {
    std::lock_guard lock(pendingMutex);
    std::vector<std::uint8_t> out;
    for (channel::Request r : pending) {
      const std::vector<std::uint8_t> frame = channel::encodeRequest(r);
      out.insert(out.end(), frame.begin(), frame.end());
    }
    pending.clear();
    ResetEvent(sendWanted.h);
    return out;
  }

  bool stopping() const { return WaitForSingleObject(stop.h, 0) == WAIT_OBJECT_0; }

  void run() {
    bool told = false;   // whether "not connected" was already reported since the last loss
    int busySlices = 0;  // waits for a free instance since the last connection or refusal
    while (!stopping()) {
      // Identification level: the service may learn who this is, never act as this user.
      HANDLE pipe = CreateFileW(
          pipePath.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
      if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
          busySlices < kBusySlices) {
        // WaitNamedPipeW returns at once when no instance exists at all (the
        // service went away meanwhile), so the next try reports that.
        ++busySlices;
        WaitNamedPipeW(pipePath.c_str(), kBusySliceMilliseconds);
        continue;
      }
      busySlices = 0;
      if (pipe != INVALID_HANDLE_VALUE && acceptServer && !acceptServer(pipe)) {
        CloseHandle(pipe);  // someone else's pipe under the service's name
        pipe = INVALID_HANDLE_VALUE;
      }
      if (pipe == INVALID_HANDLE_VALUE) {
        if (!told && onConnection) onConnection(false);
        told = true;
        WaitForSingleObject(stop.h, kRetryMilliseconds);
        continue;
      }
      {
        std::lock_guard lock(pendingMutex);
        pending.clear();
      }
      connected = true;
      if (onConnection) onConnection(true);
      session(pipe);
      connected = false;
      CloseHandle(pipe);
      told = false;
      if (!stopping()) {
        if (onConnection) onConnection(false);
        told = true;
      }
    }
  }

  // Reads snapshots and writes queued requests until the pipe fails, the
  // service sends something malformed, or the client stops.
  void session(HANDLE pipe) {
    Event readDone;
    Event writeDone;
    OVERLAPPED readOv{};
    OVERLAPPED writeOv{};
    std::array<std::uint8_t, kReadChunkBytes> buffer{};
    std::vector<std::uint8_t> out;
    channel::FrameReader frames;
    bool reading = false;
    bool writing = false;
    bool alive = true;
    while (alive) {
      if (!reading) {
        readOv = OVERLAPPED{};
        readOv.hEvent = readDone.h;
        ResetEvent(readDone.h);
        if (!ReadFile(pipe, buffer.data(), kReadChunkBytes, nullptr, &readOv) &&
            GetLastError() != ERROR_IO_PENDING) {
          break;
        }
        reading = true;  // done at once or later: the event tells
      }
      if (!writing && WaitForSingleObject(sendWanted.h, 0) == WAIT_OBJECT_0) {
        out = takePending();
        if (!out.empty()) {
          writeOv = OVERLAPPED{};
          writeOv.hEvent = writeDone.h;
          ResetEvent(writeDone.h);
          if (!WriteFile(pipe, out.data(), static_cast<DWORD>(out.size()), nullptr, &writeOv) &&
              GetLastError() != ERROR_IO_PENDING) {
            break;
          }
          writing = true;
        }
      }
      std::vector<HANDLE> waits = {stop.h, readDone.h};
      waits.push_back(writing ? writeDone.h : sendWanted.h);
      const DWORD woke =
          WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_OBJECT_0 + 1) {
        DWORD bytes = 0;
        reading = false;
        if (!GetOverlappedResult(pipe, &readOv, &bytes, FALSE) || bytes == 0) break;
        frames.feed(std::span<const std::uint8_t>(buffer.data(), bytes));
        while (std::optional<std::vector<std::uint8_t>> body = frames.next()) {
          const std::optional<channel::Snapshot> snapshot = channel::decodeSnapshot(*body);
          // An acknowledgement answers a reload; the panel only shows state.
          if (!snapshot && channel::decodeAcknowledgement(*body)) continue;
          if (!snapshot) {
            alive = false;
            break;
          }
          if (onSnapshot) onSnapshot(*snapshot);
        }
        if (frames.broken()) alive = false;
      } else if (woke == WAIT_OBJECT_0 + 2 && writing) {
        DWORD bytes = 0;
        writing = false;
        if (!GetOverlappedResult(pipe, &writeOv, &bytes, FALSE) || bytes != out.size()) break;
      }
    }
    // Nothing may still write into this function's buffers once it returns.
    CancelIo(pipe);
    DWORD ignored = 0;
    if (reading) GetOverlappedResult(pipe, &readOv, &ignored, TRUE);
    if (writing) GetOverlappedResult(pipe, &writeOv, &ignored, TRUE);
  }
};

ChannelClient::ChannelClient(SnapshotHandler onSnapshot, ConnectionHandler onConnection,
                             std::wstring pipePath, ServerCheck acceptServer)
    : state_(std::make_unique<State>()) {
  state_->acceptServer = std::move(acceptServer);
  state_->onSnapshot = std::move(onSnapshot);
  state_->onConnection = std::move(onConnection);
  state_->pipePath = std::move(pipePath);
}

ChannelClient::~ChannelClient() {
  SetEvent(state_->stop.h);
  if (state_->thread.joinable()) state_->thread.join();
}

bool ChannelClient::start() {
  if (state_->thread.joinable() || !state_->stop.h || !state_->sendWanted.h) return false;
  State* s = state_.get();
  state_->thread = std::thread([s] { s->run(); });
  return true;
}

bool ChannelClient::send(channel::Request request) {
  if (!state_->connected) return false;
  std::lock_guard lock(state_->pendingMutex);
  bool queued = false;
  for (channel::Request r : state_->pending) queued = queued || r == request;
  if (!queued) state_->pending.push_back(request);
  SetEvent(state_->sendWanted.h);
  return true;
}

bool ChannelClient::connected() const {
  return state_->connected;
}

}  // namespace orlaven::platform
