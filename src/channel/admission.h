// Who the service's pipe takes, and how often it does what they ask: the
// channel's rules, portable so the native tests drive them with a time of
// their own. The pipe's server (channel/win32/channel_server) asks them for
// every connection, with the client's process and session ids as the pipe
// reports them, and for every request.
//
// What they stop: one process that opens connections and never lets go
// would otherwise take every connection there is (and lock every panel of
// the desk out); a session's programs would take another session's; a client
// that asks for cycles or queries back to back would step the clock, load
// the servers and grow the log without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "channel/channel_codec.h"

namespace orlaven::channel {

// A connected client as the pipe names it.
struct ClientIdentity {
  std::uint32_t processId = 0;  // 0: the pipe could not tell (all such count as one process)
  std::uint32_t sessionId = 0;  // Windows session; 0 is the services' session
};

struct AdmissionLimits {
  // A panel needs one connection, /settings one more for a moment; four
  // leave room for a reconnect whose old connection the service has not yet
  // seen closed.
  std::size_t perProcess = 4;
  // A session runs one panel; the rest is room for /settings, a test or a
  // monitoring tool of that user.
  std::size_t perSession = 8;
  // All sessions together. A terminal server has many sessions at once.
  std::size_t total = 64;

  static constexpr std::size_t kTerminalServerTotal = 1024;

  // The limits for a machine that runs many interactive sessions at once
  // (a terminal server) or not.
  static AdmissionLimits forMachine(bool manySessions) {
    AdmissionLimits limits;
    if (manySessions) limits.total = kTerminalServerTotal;
    return limits;
  }
};

// The clients connected now, counted by process and session.
class Admission {
 public:
  explicit Admission(AdmissionLimits limits = {}) : limits_(limits) {}

  // Counts `client` in and returns true when its process, its session and
  // the total are all below their caps; false (nothing counted) otherwise:
  // the server then disconnects it at once.
  bool admit(const ClientIdentity& client);

  // The end of a connection that admit() took.
  void release(const ClientIdentity& client);

  std::size_t total() const { return total_; }
  const AdmissionLimits& limits() const { return limits_; }

 private:
  AdmissionLimits limits_;
  std::size_t total_ = 0;
  std::map<std::uint32_t, std::size_t> perProcess_;
  std::map<std::uint32_t, std::size_t> perSession_;
};

// The least time between two requests of one kind from one client process
// that are taken (ms); a request sooner than that is dropped. Keyed by the
// process, not the connection, so that reconnecting starts nothing anew; the
// service's loop merges the requests of a kind it has not yet taken into one,
// so a process has at most one cycle and one query queued at any time.
struct RequestSpacing {
  // A panel's user presses a button once a second at most; a program that
  // asks more often gets one cycle (one clock step, one exchange with the
  // servers, a few log lines) and one query a second per process.
  std::int64_t syncMs = 1000;
  std::int64_t queryMs = 1000;
  // Reloads come only from administrators (others are refused before this),
  // and each must be read: the file may have changed since the last one.
  std::int64_t reloadMs = 0;
};

class RequestLimiter {
 public:
  explicit RequestLimiter(RequestSpacing spacing = {}) : spacing_(spacing) {}

  // Whether `request` from process `processId` at `nowMs` (monotonic ms, any
  // epoch) is taken; a taken one starts that process's spacing for its kind
  // anew.
  bool take(std::uint32_t processId, Request request, std::int64_t nowMs);

 private:
  std::int64_t spacingOf(Request request) const;

  RequestSpacing spacing_;
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::int64_t> lastTaken_;  // (process, kind)
};

// A client whose write (a snapshot) stays pending this long has not read its
// pipe for that long: it is dropped, so a stalled client holds no instance,
// no memory and no place under the caps (ms).
inline constexpr std::int64_t kStalledWriteMs = 10000;

}  // namespace orlaven::channel
