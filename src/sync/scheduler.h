// When to synchronise: every intervalSeconds ticks of the panel's one-second
// timer, and at once on request. One worker thread runs every cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "sync/panel_surface.h"
#include "sync/sync_context.h"

namespace orlaven {

constexpr unsigned kTickTimerId = 1;

// Primary, then the backup when the primary fails; a double failure is logged
// and shown as the synchronisation line.
void runSyncCycle(SyncContext& context, PanelSurface& panel);

class SyncScheduler {
 public:
  // User-interface thread, on every timer tick: counts timer 1, and re-enables
  // the two synchronisation buttons while the last cycle is done.
  void tickSecond(unsigned timerId, PanelSurface& panel);

  // User-interface thread, on command 32775: disables the two buttons and makes
  // the worker's next pass start a cycle.
  void requestImmediateSync(PanelSurface& panel, const SettingsStore& store);

  // One pass of the worker: when the count has reached the interval, resets it
  // and runs a cycle. True when a cycle ran.
  bool runPassIfDue(SyncContext& context, PanelSurface& panel);

  // The same pass with the interval and the cycle given: the count is reset to
  // 0 before `cycle` runs, and the cycle is marked done after it returns.
  bool runPassIfDue(std::uint32_t intervalSeconds, const std::function<void()>& cycle);

  std::uint32_t elapsedSeconds() const { return elapsedSeconds_.load(); }
  bool cycleDone() const { return cycleDone_.load(); }

 private:
  std::atomic<std::uint32_t> elapsedSeconds_{0};  // ticks since the last cycle started
  std::atomic<bool> cycleDone_{false};            // a cycle ended since the last request
};

// The worker thread: a pass every 10 ms until stopped.
class SyncWorker {
 public:
  // Runs runSyncCycle(context, panel) whenever a pass finds the count due.
  SyncWorker(SyncScheduler& scheduler, SyncContext& context, PanelSurface& panel);
  // Runs `cycle` instead; the interval is read from `store` on every pass.
  SyncWorker(SyncScheduler& scheduler, const SettingsStore& store, std::function<void()> cycle);
  ~SyncWorker();  // stops and joins
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  void start();
  // Asks the worker to stop and waits for it, including a cycle that is running.
  void stop();

 private:
  void run();
  SyncScheduler& scheduler_;
  const SettingsStore& store_;
  std::function<void()> cycle_;
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
};

}  // namespace orlaven
