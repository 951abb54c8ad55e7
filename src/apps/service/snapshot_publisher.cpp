#include "apps/service/snapshot_publisher.h"

#include "apps/service/event_log.h"
#include "platform/time_service.h"

namespace orlaven::service {

void SnapshotPublisher::publish(PanelLine line, const std::string& text) {
  std::lock_guard lock(mutex_);
  (line == PanelLine::Status ? state_.statusLine : state_.syncLine) = text;
  send();
}

std::string SnapshotPublisher::text(PanelLine line) const {
  std::lock_guard lock(mutex_);
  return line == PanelLine::Status ? state_.statusLine : state_.syncLine;
}

void SnapshotPublisher::setSyncButtonsEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  if (state_.syncButtonsEnabled == enabled) return;
  state_.syncButtonsEnabled = enabled;
  send();
}

void SnapshotPublisher::cycleEnded(const CycleOutcome& outcome) {
  const bool other =
      platform::otherTimeServiceSyncing();  // asked outside the lock: a query of the manager
  serviceEvents().otherTimeServiceSyncing(other);
  std::lock_guard lock(mutex_);
  state_.lastCycle = outcome;
  state_.otherTimeServiceSyncing = other;
  send();
}

void SnapshotPublisher::setOtherTimeServiceSyncing(bool syncing) {
  serviceEvents().otherTimeServiceSyncing(syncing);
  std::lock_guard lock(mutex_);
  state_.otherTimeServiceSyncing = syncing;
  send();
}

void SnapshotPublisher::send() {
  server_.publish(state_);
}

}  // namespace orlaven::service
