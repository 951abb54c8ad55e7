// A panel surface for tests: keeps the two lines and records every call, in
// order, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sync/panel_surface.h"

namespace orlaven::test {

struct PanelEvent {
  enum class Kind { Publish, PublishAndRefresh, SetButtons };
  Kind kind;
  PanelLine line = PanelLine::Status;  // Publish and PublishAndRefresh
  std::string text;                    // Publish and PublishAndRefresh
  bool enabled = false;                // SetButtons

  friend bool operator==(const PanelEvent&, const PanelEvent&) = default;
};

class RecordingPanel : public PanelSurface {
 public:
  void publish(PanelLine line, const std::string& text) override;
  void publishAndRefresh(PanelLine line, const std::string& text) override;
  std::string text(PanelLine line) const override;
  void setSyncButtonsEnabled(bool enabled) override;
  void cycleEnded(const CycleOutcome& outcome) override;

  // Every cycleEnded call, in order.
  std::vector<CycleOutcome> cycleOutcomes() const;

  std::vector<PanelEvent> events() const;
  // The button calls only, in order (true = enabled).
  std::vector<bool> buttonCalls() const;
  void clear();

  static PanelEvent published(PanelLine line, const std::string& text) {
    return {PanelEvent::Kind::Publish, line, text, false};
  }
  static PanelEvent refreshed(PanelLine line, const std::string& text) {
    return {PanelEvent::Kind::PublishAndRefresh, line, text, false};
  }
  static PanelEvent buttons(bool enabled) {
    return {PanelEvent::Kind::SetButtons, PanelLine::Status, {}, enabled};
  }

 private:
  mutable std::mutex mutex_;
  std::string statusLine_;
  std::string syncLine_;
  std::vector<PanelEvent> events_;
  std::vector<CycleOutcome> outcomes_;
};

}  // namespace orlaven::test
