// What the main panel offers the synchronisation side: two result lines and
// the two synchronisation buttons. The Windows panel implements it by posting
// to its own window; tests implement it by recording.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "platform/clock.h"

namespace orlaven {

enum class PanelLine {
  Status = 1023,  // last status-query line, label 1023
  Sync = 1004,    // last synchronisation line, label 1004
};

// How one synchronisation cycle ended, for the status shown at a glance.
struct CycleOutcome {
  bool synced = false;                    // a server's time was taken and the clock set
  ServerRole role = ServerRole::Primary;  // the server that gave the time, when synced
  std::int32_t offsetSeconds = 0;         // its offset, server minus local clock, when synced
  platform::CalendarTime time;            // local: the time just set, or when the cycle failed

  friend bool operator==(const CycleOutcome&, const CycleOutcome&) = default;
};

class PanelSurface {
 public:
  virtual ~PanelSurface() = default;

  // Replaces the text of `line` (GBK, at most 256 bytes) and shows it in its
  // label. Callable from any thread; never waits for the user-interface thread.
  virtual void publish(PanelLine line, const std::string& text) = 0;

  // Replaces the text of `line`, then shows both texts in their labels (label
  // 1004 first, then 1023). Callable from any thread; never waits.
  virtual void publishAndRefresh(PanelLine line, const std::string& text) = 0;

  // The current text of a line.
  virtual std::string text(PanelLine line) const = 0;

  // Enables or disables the buttons 32775 (synchronise now) and 1021 (query)
  // together. User-interface thread only.
  virtual void setSyncButtonsEnabled(bool enabled) = 0;

  // Called once at the end of every synchronisation cycle, on the worker
  // thread, after its lines are out; never waits. Panels that show no summary
  // of the last cycle ignore it.
  virtual void cycleEnded(const CycleOutcome&) {}
};

}  // namespace orlaven
