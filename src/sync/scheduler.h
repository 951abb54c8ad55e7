// When to synchronise: every intervalSeconds ticks of the one-second
// tick, and at once on request. One worker thread runs every cycle; it sleeps
// until something can have made a cycle due.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "sync/panel_surface.h"
#include "sync/sync_context.h"
#include "sync/wake_signal.h"

namespace orlaven {

// Least time from the end of one cycle to the start of the next, so that with
// interval 0 the servers see cycles no closer together than this.
constexpr std::chrono::milliseconds kMinCycleSpacing{10};

// How a cycle ended.
enum class CycleEnd {
  Synced,     // a server's time was set
  Failed,     // both servers failed; the both-failed line was written
  Cancelled,  // a reply wait was cut short (the engine stops): the cycle did not finish
};

// Primary, then the backup when the primary fails; a double failure is logged
// and shown as the synchronisation line. A cycle cut short by the engine's stop
// ends at once: no line for the server it stopped waiting for, nothing after
// it, and it is not counted as failed (rate steering, the panel's summary).
CycleEnd runSyncCycle(SyncContext& context, PanelSurface& panel);

// The engine's end (the program's exit, the service's stop, the end of the
// session): hands the clock's rate back to the system for good, so that no
// correction of ours outlives the engine, even from a worker still running.
void releaseClockRate(SyncContext& context);

class SyncScheduler {
 public:
  // The driving thread, once a second: counts the second (waking the worker
  // when the count reaches the interval it waits for), and re-enables the two
  // synchronisation buttons while the last cycle is done and no status query
  // runs.
  void tickSecond(PanelSurface& panel);

  // User-interface thread, on command 32775: disables the two buttons, makes
  // the count due and wakes the worker.
  void requestImmediateSync(PanelSurface& panel, const SettingsStore& store);

  // User-interface thread, after the settings store was reloaded: the worker
  // reads the interval again. The count is left as it is.
  void settingsReloaded() { wakeSignal_.wake(); }

  // User-interface thread, around the query button's background query: begin
  // disables the two buttons and is refused (false, nothing changed) while a
  // query runs; end enables them again, unless a requested cycle is pending
  // (then the first tick after that cycle has ended does). The one record of
  // whether the query runs: from a begin that was not refused to its end.
  bool beginQuery(PanelSurface& panel);
  void endQuery(PanelSurface& panel);
  bool queryRunning() const { return queryRunning_.load(); }

  // One pass of the worker: when the count has reached the interval, resets it
  // and runs a cycle. True when a cycle ran.
  bool runPassIfDue(SyncContext& context, PanelSurface& panel);

  // The same pass with the interval and the cycle given: the count is reset to
  // 0 before `cycle` runs, and the cycle is marked done after it returns.
  bool runPassIfDue(std::uint32_t intervalSeconds, const std::function<void()>& cycle);

  // Worker side of the wait. armWake says which count the worker waits for,
  // and must come before the worker's last look at the count: a tick then
  // either is seen by that look or wakes the worker.
  void armWake(std::uint32_t intervalSeconds) { wakeAt_.store(intervalSeconds); }
  bool isDue(std::uint32_t intervalSeconds) const {
    return elapsedSeconds_.load() >= intervalSeconds;
  }
  WakeSignal& wakeSignal() { return wakeSignal_; }

  std::uint32_t elapsedSeconds() const { return elapsedSeconds_.load(); }
  bool cycleDone() const { return cycleDone_.load(); }

 private:
  std::atomic<std::uint32_t> elapsedSeconds_{0};  // ticks since the last cycle started
  std::atomic<bool> cycleDone_{false};            // a cycle ended since the last request
  std::atomic<bool> queryRunning_{false};         // the query button's query has not ended
  // A request (32775, a resume) keeps the buttons disabled until a tick finds
  // its cycle ended; user-interface thread only.
  std::atomic<bool> syncRequested_{false};
  // The count at which a tick wakes the worker; none until the worker arms it.
  std::atomic<std::uint32_t> wakeAt_{std::numeric_limits<std::uint32_t>::max()};
  WakeSignal wakeSignal_;
};

// The worker thread. It sleeps until a tick makes the count due, a request, a
// settings reload, stop, or the time the clock's rate is next switched; no
// periodic wake-up while nothing is due.
class SyncWorker {
 public:
  // Runs runSyncCycle(context, panel) whenever a pass finds the count due.
  SyncWorker(SyncScheduler& scheduler, SyncContext& context, PanelSurface& panel);
  // Runs `cycle` instead; the interval is read from `store` on every pass.
  SyncWorker(SyncScheduler& scheduler, const SettingsStore& store, std::function<void()> cycle);
  // Also calls `timed` on every wake-up; it returns when it wants the next
  // one (steady_clock), nothing to sleep until woken.
  using TimedWork = std::function<std::optional<WakeSignal::Clock::time_point>()>;
  SyncWorker(SyncScheduler& scheduler, const SettingsStore& store, std::function<void()> cycle,
             TimedWork timed);
  ~SyncWorker();  // stops and joins
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  void start();
  // Asks the worker to stop, wakes it, and waits for it, including a cycle
  // that is running.
  void stop();

 private:
  void run();
  SyncScheduler& scheduler_;
  const SettingsStore& store_;
  std::function<void()> cycle_;
  TimedWork timed_;
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
};

}  // namespace orlaven
