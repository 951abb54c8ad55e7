// The process-wide pieces that a synchronisation or a status query works with.
#pragma once

#include <mutex>

#include "config/settings.h"
#include "platform/clock.h"
#include "sync/activity_log.h"
#include "sync/rate_steering.h"

namespace orlaven {

// Lock order is always syncLock, then statusLock; nobody takes syncLock while
// holding statusLock.
struct SyncContext {
  SyncContext(SettingsStore& s, platform::Clock& c, LogSink& l) : store(s), clock(c), log(l) {}

  SettingsStore& store;
  platform::Clock& clock;
  LogSink& log;
  std::mutex syncLock;    // held for a whole syncWithServer, by the worker only
  std::mutex statusLock;  // held for a whole queryServerStatus, by either thread
  RateSteering rate;      // the clock's rate, steered by the worker's cycles
};

}  // namespace orlaven
