// The panel's end of the channel to the service: \\.\pipe\Orlaven.
//
// Use (one object per panel process, made and destroyed on one thread):
//
//   ChannelClient client(
//       [hwnd](const channel::Snapshot& s) { /* copy s, PostMessage to hwnd */ },
//       [hwnd](bool connected) { /* PostMessage to hwnd: service up or gone */ });
//   client.start();                          // returns at once
//   client.send(channel::Request::Sync);     // from any thread; never waits
//   ...                                      // ~ChannelClient stops and joins
//
// - The client runs one thread of its own. It connects, and while the service
//   is not there it tries again every kRetryMilliseconds (a service that starts
//   later is found by itself).
// - `onConnection(true)` comes when a connection is made; the service then
//   sends its whole state at once, so `onSnapshot` follows without a request.
//   `onConnection(false)` comes when a connection is lost (service stopped,
//   crashed, or dropped this client) and also once at start when the first
//   try fails, so a panel learns "not running" within one try.
// - Every snapshot is the whole state; a panel simply shows the latest one.
// - Both callbacks run on the client's thread: copy what you need and post it
//   to your window; never call back into the client or wait on the UI thread
//   from inside them.
// - `send` queues the request and returns; false when not connected (the
//   request is then dropped: nothing is replayed after a reconnect). Requests
//   for the same kind that are still queued are merged: pressing a button
//   twice before the service reads asks once.
// - `Request::ReloadSettings` is honoured only from a client whose token holds
//   SYSTEM or an enabled Administrators group (an elevated process); the
//   service drops it silently from others.
// - The pipe is opened at the identification level: the service can learn
//   who the client is but can never act as that user.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/channel_codec.h"
#include "platform/names.h"

namespace orlaven::platform {

class ChannelClient {
 public:
  static constexpr unsigned kRetryMilliseconds = 500;  // between tries to reach the service

  using SnapshotHandler = std::function<void(const channel::Snapshot&)>;
  using ConnectionHandler = std::function<void(bool connected)>;
  // Given the pipe handle of a new connection (a HANDLE), tells whether the
  // process at the other end is the one to trust; a refused connection is
  // closed and counts as none. Runs on the client's thread.
  using ServerCheck = std::function<bool(void* pipe)>;

  // `pipePath` defaults to the service's pipe; tests pass their own.
  // Without `acceptServer` every server is taken.
  ChannelClient(SnapshotHandler onSnapshot, ConnectionHandler onConnection,
                std::wstring pipePath = names::kPipe, ServerCheck acceptServer = {});
  ~ChannelClient();  // stops the thread (within milliseconds) and closes the pipe
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // Starts the client's thread. False when it could not be started.
  bool start();

  // Queues a request for the service; false when not connected right now.
  bool send(channel::Request request);

  // Whether a connection to the service stands at this moment.
  bool connected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlaven::platform
