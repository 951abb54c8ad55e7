#include "service/win32/channel_panel.h"

#include "platform/time_service.h"
#include "service/win32/event_log.h"

namespace orlaven::service {

void ChannelPanel::publish(PanelLine line, const std::string& text) {
  std::lock_guard lock(mutex_);
  (line == PanelLine::Status ? state_.statusLine : state_.syncLine) = text;
  send();
}

std::string ChannelPanel::text(PanelLine line) const {
  std::lock_guard lock(mutex_);
  return line == PanelLine::Status ? state_.statusLine : state_.syncLine;
}

void ChannelPanel::setSyncButtonsEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  if (state_.syncButtonsEnabled == enabled) return;
  state_.syncButtonsEnabled = enabled;
  send();
}

void ChannelPanel::cycleEnded(const CycleOutcome& outcome) {
  const bool other =
      platform::otherTimeServiceSyncing();  // asked outside the lock: a query of the manager
  serviceEvents().otherTimeServiceSyncing(other);
  std::lock_guard lock(mutex_);
  state_.lastCycle = outcome;
  state_.otherTimeServiceSyncing = other;
  send();
}

void ChannelPanel::setOtherTimeServiceSyncing(bool syncing) {
  serviceEvents().otherTimeServiceSyncing(syncing);
  std::lock_guard lock(mutex_);
  state_.otherTimeServiceSyncing = syncing;
  send();
}

void ChannelPanel::send() {
  server_.publish(state_);
}

}  // namespace orlaven::service
