// The service's end of the channel: the named pipe \\.\pipe\Orlaven, served
// by one thread of its own with overlapped I/O (completion routines), so that
// no client can hold the service up or lock the others out:
// - The name is the service's for good once it has it: one instance always
//   listens (the next one is created before a connected one is handed over
//   or a failed one closed), so the name never lapses for another program to
//   take. While another program holds the name (it created it first, e.g.
//   while the service was stopped) the thread tries again every
//   Options::createRetryMs and says so through the state handler.
// - Each connection is admitted by the channel's rules (channel/admission.h)
//   on the client's process and session ids, as the pipe reports them; one
//   over a cap is disconnected at once.
// - A client that never reads: its write stays pending and each newer
//   snapshot replaces the one waiting behind it (one in flight, at most one
//   waiting, per client); once a write has been pending Options::stalledWriteMs
//   the client is dropped.
// - Requests are spaced per client process (channel::RequestLimiter); a client that
//   sends a malformed or oversized frame is disconnected.
// - A reload is answered with an acknowledgement (taken, or refused when not
//   from SYSTEM or an administrator).
// - `publish` only stores the frame and signals the thread: the engine never
//   waits on a panel. `stop` cancels every operation the thread started
//   (CancelIoEx), so it ends at once, whether or not a client ever came.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/admission.h"
#include "channel/channel_codec.h"

namespace orlaven::platform {

struct ChannelServerOptions {
  static constexpr unsigned kCreateRetryMs = 5000;

  // Nothing: the limits for this machine (a higher total on a server, which
  // may host many sessions).
  std::optional<channel::AdmissionLimits> limits;
  channel::RequestSpacing spacing;
  std::int64_t stalledWriteMs = channel::kStalledWriteMs;
  unsigned createRetryMs = kCreateRetryMs;  // between tries while the name is another's
};

class ChannelServer {
 public:
  // Called on the server's thread for each request taken; must not wait.
  // Request::ReloadSettings arrives only from a client whose token holds
  // SYSTEM or an enabled Administrators group (checked on the client's token).
  using RequestHandler = std::function<void(channel::Request)>;
  // Called on the server's thread: false when the pipe could not be created
  // (once per outage, at the first failed try), true when it stands again
  // after such a failure. Must not wait.
  using StateHandler = std::function<void(bool available)>;

  static constexpr unsigned kCreateRetryMs = ChannelServerOptions::kCreateRetryMs;
  using Options = ChannelServerOptions;

  ChannelServer();
  ~ChannelServer();  // stop()
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Starts the thread, which creates the pipe with the access list `sddl`
  // (security descriptor string form) as its first instance: refused while
  // another process owns the name, and tried again until it can be had.
  // False, with nothing started, when the descriptor or the thread's events
  // cannot be made.
  bool start(const std::wstring& pipePath, const std::wstring& sddl, RequestHandler onRequest,
             StateHandler onState = {}, Options options = {});

  // Makes `snapshot` the state every client gets: sent now to each connected
  // client and at once to each that connects later. Any thread; never waits.
  void publish(const channel::Snapshot& snapshot);

  // Disconnects every client and ends the thread. Idempotent.
  void stop();

  // Clients connected at this moment (for tests).
  std::size_t clientCount() const;

  // Whether an instance of the pipe is listening now (for tests).
  bool listening() const;

  struct State;  // the server thread's state, channel_server.cpp

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orlaven::platform
