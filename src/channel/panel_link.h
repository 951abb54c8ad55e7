// The session panel's link to the service, as state without a window: the
// service's snapshots as they come, the service gone, and the requests that
// disable the two synchronisation buttons until the service answers. The
// panel's window shows what this decides (remote_engine); the connection's
// thread only feeds it.
//
// Threads: snapshotArrived and connectionLost from the connection's thread
// (they never wait; the caller then posts to the window); everything else on
// the user-interface thread.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "channel/channel_codec.h"

namespace orlaven::channel {

class PanelLinkState {
 public:
  // Monotonic milliseconds, any epoch.
  using Millis = std::chrono::milliseconds;

  // A request disables 手动校时 and 查 询 until the service's snapshot says
  // what they are. Should none come (the service merged the request with one
  // it was already running and nothing changed), the buttons take the last
  // snapshot's state again after this long: longer than the slowest cycle,
  // two silent servers at 2 s per wait on each port.
  static constexpr Millis kRequestAnswerTime{15000};

  // The connection's thread: the newest snapshot, which replaces one not yet
  // shown; the service is there.
  void snapshotArrived(const Snapshot& snapshot);
  // The connection's thread: the service is gone (or was never reached);
  // a snapshot not yet shown is dropped.
  void connectionLost();

  // The newest snapshot not yet shown, taken as shown (it answers a waiting
  // request, and its buttons are the ones to fall back to); nothing when an
  // earlier message showed it already.
  std::optional<Snapshot> takeSnapshot();
  // True once per loss: the panel must now say the service is not running
  // (and a waiting request will never be answered). False while connected
  // again meanwhile (its snapshot follows) or while the panel says so already.
  bool takeServiceDown();

  // A request went out at `now`; the window disables the two buttons and
  // waits kRequestAnswerTime for an answer.
  void requestSent(Millis now);
  // At `now`, with the last request unanswered for kRequestAnswerTime: the
  // buttons' state of the last snapshot, to show again; the request is then
  // done with. Nothing while it is not yet overdue, was answered by a
  // snapshot, or the service went down meanwhile.
  std::optional<bool> unansweredRequest(Millis now);
  // How long from `now` until the waiting request is overdue (0 when it is);
  // nothing when no request waits.
  std::optional<Millis> untilAnswerDue(Millis now) const;

  // The panel says the service is not running (user-interface thread).
  bool showingServiceDown() const { return shownDown_; }

 private:
  std::mutex mutex_;                          // guards the two below
  std::optional<channel::Snapshot> pending_;  // the newest snapshot not yet shown
  bool down_ = true;                          // no connection to the service
  // User-interface thread only:
  bool shownDown_ = false;               // the panel says the service is not running
  bool lastButtonsEnabled_ = true;       // as the last snapshot had them
  std::optional<Millis> requestSentAt_;  // a request waits for its answer
};

}  // namespace orlaven::channel
