// The service's end of the channel: the named pipe \\.\pipe\Orlaven, served
// by one thread of its own with overlapped I/O (completion routines), so that
// no client can hold the service up:
// - A client that connects and never reads: its write stays pending and each
//   newer snapshot replaces the one waiting behind it (one in flight, at most
//   one waiting, per client); other clients and the engine never notice.
// - A client that sends a malformed or oversized frame is disconnected.
// - `publish` only stores the frame and signals the thread: the engine never
//   waits on a panel.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/channel_codec.h"

namespace orlaven::platform {

class ChannelServer {
 public:
  // Called on the server's thread for each well-formed request; must not wait.
  // Request::ReloadSettings arrives only from a client whose token holds
  // SYSTEM or an enabled Administrators group (checked on the client's token).
  using RequestHandler = std::function<void(channel::Request)>;

  static constexpr std::size_t kMaxClients = 64;  // further clients wait until one leaves

  ChannelServer();
  ~ChannelServer();  // stop()
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Creates the pipe with the access list `sddl` (security descriptor string
  // form) as its first instance (refused when another process already owns
  // the name) and starts the thread. False, with nothing started, on failure.
  bool start(const std::wstring& pipePath, const std::wstring& sddl, RequestHandler onRequest);

  // Makes `snapshot` the state every client gets: sent now to each connected
  // client and at once to each that connects later. Any thread; never waits.
  void publish(const channel::Snapshot& snapshot);

  // Disconnects every client and ends the thread. Idempotent.
  void stop();

  // Clients connected at this moment (for tests).
  std::size_t clientCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlaven::platform
