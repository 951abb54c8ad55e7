/*
 * Keeps the newest snapshot and the connection flag under a mutex and turns them into one-time
 * answers for the window. Arrivals overwrite and takes consume, so a burst of messages shows once.
 * Request timing stays outside the lock, on the user-interface thread.
 */
#include "channel/panel_link.h"

#include <algorithm>

namespace orlaven::channel {

void PanelLinkState::snapshotArrived(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  pending_ = snapshot;
  down_ = false;
}

void PanelLinkState::connectionLost() {
  std::lock_guard lock(mutex_);
  down_ = true;
  // Left in place, it would let a later takeSnapshot clear shownDown_ and show stale state after
  // the loss.
  pending_.reset();
}

std::optional<Snapshot> PanelLinkState::takeSnapshot() {
  std::optional<Snapshot> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot.swap(pending_);
  }
  if (!snapshot) return std::nullopt;  // shown already with an earlier message
  shownDown_ = false;
  lastButtonsEnabled_ = snapshot->syncButtonsEnabled;
  requestSentAt_.reset();  // answered
  return snapshot;
}

bool PanelLinkState::takeServiceDown() {
  {
    std::lock_guard lock(mutex_);
    if (!down_) return false;  // connected again meanwhile: its snapshot follows
  }
  if (shownDown_) return false;
  shownDown_ = true;
  requestSentAt_.reset();  // nobody left to answer it
  return true;
}

void PanelLinkState::requestSent(Millis now) {
  requestSentAt_ = now;
}

std::optional<bool> PanelLinkState::unansweredRequest(Millis now) {
  // A request sent at 1000 ms is overdue from 16000 on; at 15999 this still returns nothing.
  if (!requestSentAt_ || now - *requestSentAt_ < kRequestAnswerTime) return std::nullopt;
  requestSentAt_.reset();
  return lastButtonsEnabled_;
}

std::optional<PanelLinkState::Millis> PanelLinkState::untilAnswerDue(Millis now) const {
  if (!requestSentAt_) return std::nullopt;
  return std::max(*requestSentAt_ + kRequestAnswerTime - now, Millis{0});
}

}  // namespace orlaven::channel
