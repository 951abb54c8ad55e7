#include "channel/win32/channel_server.h"

#include <windows.h>
// windows.h first: sddl.h and versionhelpers.h need its types.
#include <sddl.h>
#include <versionhelpers.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/handles.h"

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
  channel::ClientIdentity identity;
  ChannelServer::State* server = nullptr;
  IoSlot readSlot;
  IoSlot writeSlot;
  std::array<std::uint8_t, kReadChunkBytes> readBuffer{};
  channel::FrameReader frames;
  std::vector<std::uint8_t> inFlight;  // the frame being written; stays alive until it completes
  std::vector<std::uint8_t> waiting;   // the newest frame not yet written; empty when none
  std::vector<std::uint8_t> acks;      // acknowledgements not yet written, in order (sent first)
  ULONGLONG writeSince = 0;            // GetTickCount64 when the write in flight was issued
  bool reading = false;
  bool writing = false;
  bool writeFailed = false;  // the client's end no longer takes data; its requests still count
  bool closing = false;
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

// The client's process and session as the pipe names them; 0 where it
// cannot tell (all such clients then share one process's cap).
channel::ClientIdentity identify(HANDLE pipe) {
  channel::ClientIdentity id;
  ULONG value = 0;
  if (GetNamedPipeClientProcessId(pipe, &value)) id.processId = value;
  if (GetNamedPipeClientSessionId(pipe, &value)) id.sessionId = value;
  return id;
}

// A server edition may host many interactive sessions (Remote Desktop
// Session Host); a workstation has a few at most (fast user switching).
channel::AdmissionLimits limitsForThisMachine() {
  return channel::AdmissionLimits::forMachine(IsWindowsServer());
}

}  // namespace

struct ChannelServer::State {
  std::wstring pipePath;
  RequestHandler onRequest;
  StateHandler onState;
  Options options;
  channel::Admission admission;
  channel::RequestLimiter limiter;
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // LocalFree'd
  KernelHandle stopEvent;
  KernelHandle publishEvent;
  KernelHandle connectEvent;
  KernelHandle firstListenEvent;            // set once the first listening instance was tried
  HANDLE listening = INVALID_HANDLE_VALUE;  // the instance waiting for the next client
  OVERLAPPED connectOverlapped{};
  // The connect ended within the call (a client came, and perhaps went again,
  // before it): connectOverlapped then holds no result to ask for.
  bool connectedAtOnce = false;
  std::list<Client> clients;  // server thread only; list: clients never move
  std::atomic<std::size_t> clientCount{0};
  std::atomic<bool> listeningNow{false};
  bool down = false;            // a try to create the pipe failed, and none has succeeded since
  ULONGLONG nextCreateTry = 0;  // GetTickCount64 of the next try while no instance listens

  std::mutex latestMutex;
  std::vector<std::uint8_t> latest;  // the newest snapshot frame (guarded)
  std::thread thread;

  explicit State(const Options& given)
      : options(given),
        admission(given.limits.value_or(limitsForThisMachine())),
        limiter(given.spacing) {}

  ~State() {
    if (descriptor) LocalFree(descriptor);
  }

  std::vector<std::uint8_t> latestFrame() {
    std::lock_guard lock(latestMutex);
    return latest;
  }

  // A new instance waiting for a client. With `first` (no instance of ours
  // exists) it is created with FILE_FLAG_FIRST_PIPE_INSTANCE: if another
  // process already made a pipe of this name (to pose as the service),
  // creating fails instead of joining it.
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
    // The first instance must be the only one. Windows refuses the flag's
    // creation while any instance exists (ERROR_ACCESS_DENIED); Wine creates
    // a further instance of another program's pipe when its settings match.
    // The count of instances tells either way.
    DWORD instances = 0;
    if (first &&
        (!GetNamedPipeHandleStateW(listening, nullptr, &instances, nullptr, nullptr, nullptr, 0) ||
         instances != 1)) {
      CloseHandle(std::exchange(listening, INVALID_HANDLE_VALUE));
      return false;
    }
    listeningNow = true;
    connectOverlapped = OVERLAPPED{};
    connectOverlapped.hEvent = connectEvent.get();
    ResetEvent(connectEvent.get());
    connectedAtOnce = false;
    if (ConnectNamedPipe(listening, &connectOverlapped)) {
      connectedAtOnce = true;
      SetEvent(connectEvent.get());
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
        SetEvent(connectEvent.get());
        return true;
      default:
        CloseHandle(std::exchange(listening, INVALID_HANDLE_VALUE));
        listeningNow = false;
        return false;
    }
  }

  // Creates the listening instance when none is there and its time has come;
  // the state handler hears of the first failure and of the recovery.
  void keepListening() {
    if (listening != INVALID_HANDLE_VALUE) return;
    const ULONGLONG now = GetTickCount64();
    if (now < nextCreateTry) return;
    if (listen(clients.empty())) {
      if (std::exchange(down, false) && onState) onState(true);
      return;
    }
    nextCreateTry = now + options.createRetryMs;
    if (!std::exchange(down, true) && onState) onState(false);
  }

  void accept() {
    DWORD ignored = 0;
    const bool connected =
        connectedAtOnce || GetOverlappedResult(listening, &connectOverlapped, &ignored, FALSE);
    HANDLE pipe = std::exchange(listening, INVALID_HANDLE_VALUE);
    listeningNow = false;
    // The next instance first, while `pipe` still holds the name: the name
    // never lapses between two clients for another program to create.
    listen(false);
    if (!connected) {
      CloseHandle(pipe);
      return;
    }
    const channel::ClientIdentity identity = identify(pipe);
    if (!admission.admit(identity)) {
      DisconnectNamedPipe(pipe);  // over its process's, its session's or the total cap
      CloseHandle(pipe);
      return;
    }
    Client& c = clients.emplace_back();
    c.pipe = pipe;
    c.identity = identity;
    c.server = this;
    c.readSlot.owner = &c;
    c.writeSlot.owner = &c;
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
    // Cancels the pending operations on the pipe, whichever thread issued
    // them; their completion routines still run (ERROR_OPERATION_ABORTED)
    // before the client is freed.
    CancelIoEx(c.pipe, nullptr);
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
    if (c.closing || c.writing || c.writeFailed) return;
    if (!c.acks.empty()) {
      c.inFlight = std::move(c.acks);
      c.acks.clear();
    } else if (!c.waiting.empty()) {
      c.inFlight = std::move(c.waiting);
      c.waiting.clear();
    } else {
      return;
    }
    issueWrite(c);
  }

  static void issueWrite(Client& c) {
    c.writeSlot.overlapped = OVERLAPPED{};
    c.writeSince = GetTickCount64();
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
    c.acks.clear();
    if (!c.reading) close(c);
  }

  // Acknowledgements waiting for a client that does not read: a few, then
  // its reloads are dropped.
  static constexpr std::size_t kMaxUnreadAckBytes = 64;

  static void acknowledge(Client& c, channel::Request request, channel::RequestResult result) {
    const std::vector<std::uint8_t> frame = channel::encodeAcknowledgement({request, result});
    c.acks.insert(c.acks.end(), frame.begin(), frame.end());
    startWrite(c);
  }

  // One request as read from `c`: the reload is answered; every request is
  // spaced per client process before it reaches the handler.
  void take(Client& c, channel::Request request) {
    if (request == channel::Request::ReloadSettings) {
      // A client that asks again and again and reads no answer gets no more
      // answers (nor the checks they cost) until it reads; its stalled
      // writes end it as any other's do.
      if (c.acks.size() >= kMaxUnreadAckBytes) return;
      const bool privileged = clientIsPrivileged(c.pipe);
      acknowledge(c, request,
                  privileged ? channel::RequestResult::Taken : channel::RequestResult::Refused);
      if (!privileged) return;
    }
    if (!limiter.take(c.identity.processId, request, static_cast<std::int64_t>(GetTickCount64())))
      return;
    if (onRequest) onRequest(request);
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
      c.server->take(c, *request);
      if (c.closing) return;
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

  // A write still pending after options.stalledWriteMs: the client has not
  // read for that long (the pipe's buffer is full). It is dropped.
  void dropStalled() {
    const ULONGLONG now = GetTickCount64();
    for (Client& c : clients) {
      if (c.writing && now - c.writeSince >= static_cast<ULONGLONG>(options.stalledWriteMs))
        close(c);
    }
  }

  // Frees the clients whose operations have all completed after a close.
  void reap() {
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->closing && !it->reading && !it->writing) {
        DisconnectNamedPipe(it->pipe);
        CloseHandle(it->pipe);
        admission.release(it->identity);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    clientCount = clients.size();
  }

  // How long the loop may wait: to the next stall check, or sooner to the
  // next try at the pipe while none listens.
  DWORD waitLimit() const {
    ULONGLONG limit = 1000;
    if (listening == INVALID_HANDLE_VALUE) {
      const ULONGLONG now = GetTickCount64();
      limit = std::min<ULONGLONG>(limit, nextCreateTry > now ? nextCreateTry - now : 0);
    }
    if (options.stalledWriteMs < 1000)
      limit = std::min<ULONGLONG>(limit, static_cast<ULONGLONG>(options.stalledWriteMs));
    return static_cast<DWORD>(limit);
  }

  void run() {
    for (bool first = true;; first = false) {
      keepListening();
      if (first) SetEvent(firstListenEvent.get());
      const HANDLE events[] = {stopEvent.get(), publishEvent.get(), connectEvent.get()};
      const bool waitConnect = listening != INVALID_HANDLE_VALUE;
      // Alertable: the completion routines of reads and writes run inside this wait.
      const DWORD woke =
          WaitForMultipleObjectsEx(waitConnect ? 3 : 2, events, FALSE, waitLimit(), TRUE);
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_OBJECT_0 + 1) broadcast();
      if (woke == WAIT_OBJECT_0 + 2) accept();
      dropStalled();
      reap();
    }
    if (listening != INVALID_HANDLE_VALUE) {
      // CancelIoEx cancels the connect whichever thread issued it (CancelIo
      // only the calling thread's, and a connect it missed holds the stop to
      // the bound below).
      CancelIoEx(listening, &connectOverlapped);
      // The cancelled connect signals its event when it lets go of
      // connectOverlapped; bounded, so a stop never hangs on it.
      WaitForSingleObject(connectEvent.get(), 1000);
      CloseHandle(std::exchange(listening, INVALID_HANDLE_VALUE));
      listeningNow = false;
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
                          RequestHandler onRequest, StateHandler onState, Options options) {
  if (state_) return false;
  auto s = std::make_unique<State>(options);
  s->pipePath = pipePath;
  s->onRequest = std::move(onRequest);
  s->onState = std::move(onState);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &s->descriptor, nullptr)) {
    return false;
  }
  s->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  s->publishEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  s->connectEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  s->firstListenEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!s->stopEvent || !s->publishEvent || !s->connectEvent || !s->firstListenEvent) return false;
  // Every pipe operation, the first listening instance's included, is
  // issued on the server's own thread. Its first try is awaited (bounded):
  // a client started right after start() then finds the name there, unless
  // another program holds it (then the thread goes on trying).
  State* raw = s.get();
  s->thread = std::thread([raw] { raw->run(); });
  WaitForSingleObject(s->firstListenEvent.get(), 2000);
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
  SetEvent(state_->publishEvent.get());
}

void ChannelServer::stop() {
  if (!state_) return;
  SetEvent(state_->stopEvent.get());
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

std::size_t ChannelServer::clientCount() const {
  return state_ ? state_->clientCount.load() : 0;
}

bool ChannelServer::listening() const {
  return state_ && state_->listeningNow.load();
}

}  // namespace orlaven::platform
