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
  // Asked outside the lock: a query of the manager.
  const platform::TimeServiceState other = platform::timeServiceState();
  serviceEvents().otherTimeServiceSyncing(other == platform::TimeServiceState::Syncing);
  std::lock_guard lock(mutex_);
  state_.lastCycle = outcome;
  state_.otherTimeServiceSyncing = other == platform::TimeServiceState::Syncing;
  state_.otherTimeServiceUnknown = other == platform::TimeServiceState::Unknown;
  send();
}

void SnapshotPublisher::setTimeServiceState(platform::TimeServiceState state) {
  serviceEvents().otherTimeServiceSyncing(state == platform::TimeServiceState::Syncing);
  std::lock_guard lock(mutex_);
  state_.otherTimeServiceSyncing = state == platform::TimeServiceState::Syncing;
  state_.otherTimeServiceUnknown = state == platform::TimeServiceState::Unknown;
  send();
}

void SnapshotPublisher::send() {
  server_.publish(state_);
}

}  // namespace orlaven::service
