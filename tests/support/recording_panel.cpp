#include "support/recording_panel.h"

namespace orlaven::test {

void RecordingPanel::publish(PanelLine line, const std::string& text) {
  std::scoped_lock lock(mutex_);
  (line == PanelLine::Status ? statusLine_ : syncLine_) = text;
  events_.push_back(published(line, text));
}

void RecordingPanel::publishAndRefresh(PanelLine line, const std::string& text) {
  std::scoped_lock lock(mutex_);
  (line == PanelLine::Status ? statusLine_ : syncLine_) = text;
  events_.push_back(refreshed(line, text));
}

std::string RecordingPanel::text(PanelLine line) const {
  std::scoped_lock lock(mutex_);
  return line == PanelLine::Status ? statusLine_ : syncLine_;
}

void RecordingPanel::setSyncButtonsEnabled(bool enabled) {
  std::scoped_lock lock(mutex_);
  events_.push_back(buttons(enabled));
}

void RecordingPanel::cycleEnded(const CycleOutcome& outcome) {
  std::scoped_lock lock(mutex_);
  outcomes_.push_back(outcome);
}

std::vector<CycleOutcome> RecordingPanel::cycleOutcomes() const {
  std::scoped_lock lock(mutex_);
  return outcomes_;
}

std::vector<PanelEvent> RecordingPanel::events() const {
  std::scoped_lock lock(mutex_);
  return events_;
}

std::vector<bool> RecordingPanel::buttonCalls() const {
  std::scoped_lock lock(mutex_);
  std::vector<bool> calls;
  for (const auto& e : events_) {
    if (e.kind == PanelEvent::Kind::SetButtons) calls.push_back(e.enabled);
  }
  return calls;
}

void RecordingPanel::clear() {
  std::scoped_lock lock(mutex_);
  events_.clear();
  outcomes_.clear();
}

}  // namespace orlaven::test
