// The classic program's engine, in this process: the settings store, the
// activity log, the synchronisation worker with its scheduler, and the query
// button's thread. The panel's one-second timer drives the scheduler; a wake,
// a network change or someone else's clock change asks for one synchronisation
// once its burst has settled; the settings dialog reloads the store on OK.
#pragma once

#include <chrono>
#include <memory>

#include "apps/shared/engine_link.h"
#include "apps/shared/system_events.h"
#include "config/settings.h"
#include "platform/win32/handles.h"
#include "sync/activity_log.h"
#include "sync/query_thread.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"
#include "sync/sync_triggers.h"

namespace orlaven::ui {

// What the synchronisation side and the windows share for the program's life.
struct Core {
  Core();

  SettingsStore store;
  ActivityLog log;            // "Orlaven.log" in the current directory
  TriggerCoalescer triggers;  // wake, network and clock-change events
  OwnSetMarkingClock clock;   // the system clock, telling `triggers` of its own sets
  SyncContext context;
  SyncScheduler scheduler;
};

class LocalEngine final : public EngineLink {
 public:
  LocalEngine() = default;
  ~LocalEngine() override;  // stop()
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  // Loads the settings (the first run's dialog included), enables the right to
  // set the clock (said in a message box when it is not held), starts timer 1
  // and, last, the worker.
  bool start(PanelView& panel) override;
  // Stops the worker and waits for a running cycle and a running status query.
  void stop() override;
  std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void requestSync() override;
  void queryServers() override;
  void editSettings() override;
  void openLog() override;
  std::string exitPassword() override;

 private:
  std::optional<LRESULT> onTimer(WPARAM timerId);
  void onQueryFinished();
  void noteSyncTrigger(SyncTrigger trigger);
  void armTriggerTimer(std::chrono::milliseconds wait);

  Core core_;
  PanelView* panel_ = nullptr;            // from start() on
  KernelHandle token_;                    // the process token, kept open for the program's life
  std::unique_ptr<SyncWorker> worker_;    // from start() on; writes to the panel
  std::unique_ptr<QueryThread> query_;    // from start() on; joined before the panel goes
  std::unique_ptr<SystemEvents> events_;  // from start() to stop()
};

}  // namespace orlaven::ui
