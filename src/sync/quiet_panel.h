// A panel for programs without a window (orlaven-check, the benchmarks): it
// keeps the two lines, so text() answers as a panel would, and shows nothing.
#pragma once

#include <mutex>
#include <string>

#include "sync/panel_surface.h"

namespace orlaven {

class QuietPanel final : public PanelSurface {
 public:
  void publish(PanelLine line, const std::string& text) override { keep(line, text); }
  void publishAndRefresh(PanelLine line, const std::string& text) override { keep(line, text); }
  std::string text(PanelLine line) const override {
    std::lock_guard lock(mutex_);
    return line == PanelLine::Status ? status_ : sync_;
  }
  void setSyncButtonsEnabled(bool) override {}

 private:
  void keep(PanelLine line, const std::string& text) {
    std::lock_guard lock(mutex_);
    (line == PanelLine::Status ? status_ : sync_) = text;
  }

  mutable std::mutex mutex_;  // lines come from the worker and the query side at once
  std::string status_;
  std::string sync_;
};

}  // namespace orlaven
