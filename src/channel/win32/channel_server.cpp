#include "channel/win32/channel_server.h"

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orlaven::platform {

namespace {

constexpr DWORD kPipeBufferBytes = 4096;  // each direction; a few snapshots' worth
constexpr DWORD kReadChunkBytes = 512;

struct Client;

// One overlapped operation; the completion routine finds its client through it.
struct IoSlot {
  OVERLAPPED overlapped{};
  Client* owner = nullptr;
};

struct Client {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  IoSlot readSlot;
  IoSlot writeSlot;
  std::array<std::uint8_t, kReadChunkBytes> readBuffer{};
  channel::FrameReader frames;
  std::vector<std::uint8_t> inFlight;  // the frame being written; stays alive until it completes
  std::vector<std::uint8_t> waiting;   // the newest frame not yet written; empty when none
  bool reading = false;
  bool writing = false;
  bool writeFailed = false;  // the client's end no longer takes data; its requests still count
  bool closing = false;
  ChannelServer::RequestHandler* onRequest = nullptr;
};

// True when the client's token holds SYSTEM or an enabled Administrators
// group. The client opened the pipe at the identification level: the token
// can be read, never used. Impersonating at that level needs no privilege
// (ImpersonateNamedPipeClient: "the requested impersonation level is less than
// impersonate"), so the service declares no SeImpersonatePrivilege for it.
bool clientIsPrivileged(HANDLE pipe) {
  if (!ImpersonateNamedPipeClient(pipe)) return false;
  HANDLE token = nullptr;
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  // Going on as the client would be worse than ending: the thread would run
  // with another account's identity.
  if (!RevertToSelf()) std::abort();
  if (!opened) return false;
  bool privileged = false;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> sid{};
    DWORD size = static_cast<DWORD>(sid.size());
    BOOL member = FALSE;
    // CheckTokenMembership counts a deny-only group (an administrator's
    // filtered, unelevated token) as not held.
    if (CreateWellKnownSid(type, nullptr, sid.data(), &size) &&
        CheckTokenMembership(token, sid.data(), &member) && member) {
      privileged = true;
    }
  }
  CloseHandle(token);
  return privileged;
}

}  // namespace

struct ChannelServer::State {
  std::wstring pipePath;
  RequestHandler onRequest;
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // LocalFree'd
  HANDLE stopEvent = nullptr;
  HANDLE publishEvent = nullptr;
  HANDLE connectEvent = nullptr;
  HANDLE listening = INVALID_HANDLE_VALUE;  // the instance waiting for the next client
  OVERLAPPED connectOverlapped{};
  // The connect ended within the call (a client came, and perhaps went again,
  // before it): connectOverlapped then holds no result to ask for.
  bool connectedAtOnce = false;
  std::list<Client> clients;  // server thread only; list: clients never move
  std::atomic<std::size_t> clientCount{0};

  std::mutex latestMutex;
  std::vector<std::uint8_t> latest;  // the newest snapshot frame (guarded)
  std::thread thread;
  bool running = false;

  ~State() {
    for (HANDLE h : {stopEvent, publishEvent, connectEvent}) {
      if (h) CloseHandle(h);
    }
    if (descriptor) LocalFree(descriptor);
  }

  std::vector<std::uint8_t> latestFrame() {
    std::lock_guard lock(latestMutex);
    return latest;
  }

  // A new instance waiting for a client. The first one is created with
  // FILE_FLAG_FIRST_PIPE_INSTANCE: if another process already made a pipe of
  // this name (to pose as the service), creating fails instead of joining it.
  bool listen(bool first) {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    // PIPE_REJECT_REMOTE_CLIENTS: the channel is for this machine's sessions only.
    const DWORD pipeMode =
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    listening = CreateNamedPipeW(pipePath.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                 kPipeBufferBytes, kPipeBufferBytes, 0, &attributes);
    if (listening == INVALID_HANDLE_VALUE) return false;
    connectOverlapped = OVERLAPPED{};
    connectOverlapped.hEvent = connectEvent;
    ResetEvent(connectEvent);
    connectedAtOnce = false;
    if (ConnectNamedPipe(listening, &connectOverlapped)) {
      connectedAtOnce = true;
      SetEvent(connectEvent);
      return true;
    }
    switch (GetLastError()) {
      case ERROR_IO_PENDING:
        return true;
      // A client came between creation and the call, or came and went again
      // (what it wrote is still read). The call did not complete the
      // OVERLAPPED: GetOverlappedResult would answer ERROR_IO_INCOMPLETE.
      case ERROR_PIPE_CONNECTED:
      case ERROR_NO_DATA:
        connectedAtOnce = true;
        SetEvent(connectEvent);
        return true;
      default:
        CloseHandle(listening);
        listening = INVALID_HANDLE_VALUE;
        return false;
    }
  }

  void accept() {
    DWORD ignored = 0;
    const bool connected =
        connectedAtOnce || GetOverlappedResult(listening, &connectOverlapped, &ignored, FALSE);
    HANDLE pipe = std::exchange(listening, INVALID_HANDLE_VALUE);
    if (!connected) {
      CloseHandle(pipe);
      return;
    }
    Client& c = clients.emplace_back();
    c.pipe = pipe;
    c.readSlot.owner = &c;
    c.writeSlot.owner = &c;
    c.onRequest = &onRequest;
    clientCount = clients.size();
    // Reading first: should the greeting find the client gone already, what
    // it wrote before leaving is still read and handled.
    startRead(c);
    c.waiting = latestFrame();
    startWrite(c);
  }

  static void close(Client& c) {
    if (c.closing) return;
    c.closing = true;
    // Cancels this thread's pending operations on the pipe; their completion
    // routines still run (ERROR_OPERATION_ABORTED) before the client is freed.
    CancelIo(c.pipe);
  }

  static void startRead(Client& c) {
    if (c.closing || c.reading) return;
    c.readSlot.overlapped = OVERLAPPED{};
    if (!ReadFileEx(c.pipe, c.readBuffer.data(), kReadChunkBytes, &c.readSlot.overlapped,
                    readDone)) {
      close(c);
      return;
    }
    c.reading = true;
  }

  static void startWrite(Client& c) {
    if (c.closing || c.writing || c.writeFailed || c.waiting.empty()) return;
    c.inFlight = std::move(c.waiting);
    c.waiting.clear();
    issueWrite(c);
  }

  static void issueWrite(Client& c) {
    c.writeSlot.overlapped = OVERLAPPED{};
    if (!WriteFileEx(c.pipe, c.inFlight.data(), static_cast<DWORD>(c.inFlight.size()),
                     &c.writeSlot.overlapped, writeDone)) {
      writeFailed(c);
      return;
    }
    c.writing = true;
  }

  // A write fails when the client has closed its end, possibly right after
  // writing a request and before this thread took the connection. What it
  // wrote is still in the pipe: the read goes on, takes it, and ends the
  // client when it finds the end of the data.
  static void writeFailed(Client& c) {
    c.writeFailed = true;
    c.inFlight.clear();
    c.waiting.clear();
    if (!c.reading) close(c);
  }

  static void CALLBACK readDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    Client& c = *reinterpret_cast<IoSlot*>(overlapped)->owner;
    c.reading = false;
    if (c.closing) return;
    if (error != ERROR_SUCCESS || bytes == 0) {
      close(c);
      return;
    }
    c.frames.feed(std::span<const std::uint8_t>(c.readBuffer.data(), bytes));
    while (std::optional<std::vector<std::uint8_t>> body = c.frames.next()) {
      const std::optional<channel::Request> request = channel::decodeRequest(*body);
      if (!request) {  // well framed but not a request: a client we do not understand
        close(c);
        return;
      }
      if (*request == channel::Request::ReloadSettings && !clientIsPrivileged(c.pipe)) continue;
      if (*c.onRequest) (*c.onRequest)(*request);
    }
    if (c.frames.broken()) {
      close(c);
      return;
    }
    startRead(c);
  }

  static void CALLBACK writeDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    Client& c = *reinterpret_cast<IoSlot*>(overlapped)->owner;
    c.writing = false;
    if (c.closing) return;
    if (error != ERROR_SUCCESS) {
      writeFailed(c);
      return;
    }
    if (bytes < c.inFlight.size()) {  // a byte pipe may take part of a frame: send the rest
      c.inFlight.erase(c.inFlight.begin(), c.inFlight.begin() + bytes);
      issueWrite(c);
      return;
    }
    c.inFlight.clear();
    startWrite(c);
  }

  void broadcast() {
    const std::vector<std::uint8_t> frame = latestFrame();
    for (Client& c : clients) {
      c.waiting = frame;  // replaces an older snapshot still waiting: only the newest matters
      startWrite(c);
    }
  }

  // Frees the clients whose operations have all completed after a close.
  void reap() {
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->closing && !it->reading && !it->writing) {
        DisconnectNamedPipe(it->pipe);
        CloseHandle(it->pipe);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    clientCount = clients.size();
  }

  void run() {
    for (;;) {
      if (listening == INVALID_HANDLE_VALUE && clients.size() < kMaxClients) listen(false);
      const HANDLE events[] = {stopEvent, publishEvent, connectEvent};
      const bool listeningNow = listening != INVALID_HANDLE_VALUE;
      // Alertable: the completion routines of reads and writes run inside this wait.
      const DWORD woke = WaitForMultipleObjectsEx(listeningNow ? 3 : 2, events, FALSE,
                                                  listeningNow ? INFINITE : 1000, TRUE);
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_OBJECT_0 + 1) broadcast();
      if (woke == WAIT_OBJECT_0 + 2) accept();
      reap();
    }
    if (listening != INVALID_HANDLE_VALUE) {
      CancelIo(listening);
      // The cancelled connect signals its event when it lets go of
      // connectOverlapped; bounded, so a stop never hangs on it.
      WaitForSingleObject(connectEvent, 1000);
      CloseHandle(listening);
      listening = INVALID_HANDLE_VALUE;
    }
    for (Client& c : clients) close(c);
    while (!clients.empty()) {
      SleepEx(10, TRUE);  // lets the cancelled operations' completion routines run
      reap();
    }
  }
};

ChannelServer::ChannelServer() = default;
ChannelServer::~ChannelServer() {
  stop();
}

bool ChannelServer::start(const std::wstring& pipePath, const std::wstring& sddl,
                          RequestHandler onRequest) {
  if (state_) return false;
  auto s = std::make_unique<State>();
  s->pipePath = pipePath;
  s->onRequest = std::move(onRequest);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &s->descriptor, nullptr)) {
    return false;
  }
  s->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s->publishEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  s->connectEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s->stopEvent || !s->publishEvent || !s->connectEvent) return false;
  if (!s->listen(true)) return false;
  State* raw = s.get();
  s->thread = std::thread([raw] { raw->run(); });
  s->running = true;
  state_ = std::move(s);
  return true;
}

void ChannelServer::publish(const channel::Snapshot& snapshot) {
  if (!state_) return;
  std::vector<std::uint8_t> frame = channel::encodeSnapshot(snapshot);
  {
    std::lock_guard lock(state_->latestMutex);
    state_->latest = std::move(frame);
  }
  SetEvent(state_->publishEvent);
}

void ChannelServer::stop() {
  if (!state_) return;
  SetEvent(state_->stopEvent);
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

std::size_t ChannelServer::clientCount() const {
  return state_ ? state_->clientCount.load() : 0;
}

}  // namespace orlaven::platform
