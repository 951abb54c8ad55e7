// The engine: the one composition of the synchronisation side that every
// program drives. It owns, in this order, the settings store, the activity
// log, the trigger coalescer, the clock that marks the engine's own sets, the
// context, the scheduler, and, once started, the query thread and the worker;
// stop() takes them down in reverse. A program only says when a second has
// passed, what the user asked for, which system event came and when the
// settings were read again; where the lines go is the panel it starts the
// engine with.
//
// Threads: one driving thread (the classic program's user-interface thread,
// the service's loop) calls everything here except noteTrigger, which any
// thread may call. The worker and the query thread are the engine's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "sync/activity_log.h"
#include "sync/panel_surface.h"
#include "sync/query_thread.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"
#include "sync/sync_triggers.h"

namespace orlaven {

class Engine {
 public:
  // `clock` is the machine's clock (a fake one in tests); `logPath` the
  // activity log ("Orlaven.log" in the current directory); `now` the
  // monotonic milliseconds the trigger coalescer settles bursts on (by default
  // steady_clock's).
  explicit Engine(platform::Clock& clock = platform::systemClock(),
                  std::string logPath = names::kLogFile, TriggerCoalescer::TimeSource now = {},
                  SettleTimes settleTimes = {});
  ~Engine();  // stop()
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Binds the engine to the panel its lines go to and makes the query thread;
  // `queryFinished` runs on the query's thread when a query has ended and must
  // not wait for the driving thread (it posts, or wakes it), which then calls
  // queryFinished(). Once; the settings are loaded before.
  void start(PanelSurface& panel, std::function<void()> queryFinished);
  // Starts the worker (after start; again: nothing). Last, once the second's
  // tick runs, so the worker never waits on what is not there yet.
  void startWorker();
  bool workerRunning() const { return worker_ != nullptr; }

  // Cuts every reply wait of this process short (a cycle or a query caught in
  // one ends within 50 ms, writing nothing for the server it stopped waiting
  // for), stops the worker after its cycle, waits for the query, hands the
  // clock's rate back, and lets reply waits run to their limit again. After it
  // nothing writes to the panel. Idempotent.
  void stop();

  // One second has passed: counted towards the interval (waking the worker
  // when it is due), and the buttons enabled again once the last cycle is done.
  void tickSecond();
  // "手动校时" / "立即同步": one cycle at the worker's next pass.
  void requestSync();
  // "查 询": both servers' status on the query thread; nothing while one runs.
  void query();
  // The query thread said it has ended (see start): reaps it, buttons back.
  void queryFinished();
  // The store was replaced: the worker reads the interval again.
  void settingsReloaded();

  // A wake, a network change or someone else's clock change (any thread).
  // How long until the burst's request is due; nothing when it was dropped
  // (a clock change of the engine's own).
  std::optional<std::chrono::milliseconds> noteTrigger(SyncTrigger trigger);
  // True, once per burst, when its request is due; the caller then asks for a
  // sync (or drops it, as the service does while it has no configuration).
  bool takeDueTrigger() { return triggers_.takeDue(); }
  // How long until the pending burst is due; nothing when none is pending.
  std::optional<std::chrono::milliseconds> untilTriggerDue() const { return triggers_.untilDue(); }

  SettingsStore& store() { return store_; }
  ActivityLog& log() { return log_; }
  const ActivityLog& log() const { return log_; }
  SyncContext& context() { return context_; }
  const SyncScheduler& scheduler() const { return scheduler_; }

 private:
  SettingsStore store_;
  ActivityLog log_;
  TriggerCoalescer triggers_;
  OwnSetMarkingClock clock_;  // the machine's clock, telling triggers_ of the engine's own sets
  SyncContext context_;
  SyncScheduler scheduler_;
  PanelSurface* panel_ = nullptr;       // from start() on
  std::unique_ptr<QueryThread> query_;  // from start() on
  std::unique_ptr<SyncWorker> worker_;  // from startWorker() on
};

}  // namespace orlaven
