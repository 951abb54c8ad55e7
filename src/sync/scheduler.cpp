#include "sync/scheduler.h"

#include <optional>

#include "sync/messages.h"
#include "sync/ntp_exchange.h"

namespace orlaven {

CycleEnd runSyncCycle(SyncContext& context, PanelSurface& panel) {
  context.rate.cycleStarting(context.store.snapshot(), context.clock);
  CycleOutcome outcome;
  for (const ServerRole role : {ServerRole::Primary, ServerRole::Backup}) {
    const SyncResult result = syncWithServer(context, role, panel, &outcome);
    if (result == SyncResult::SyncOk) {
      panel.cycleEnded(outcome);
      return CycleEnd::Synced;
    }
    if (result == SyncResult::SyncCancelled) return CycleEnd::Cancelled;
  }
  context.rate.cycleFailed(context.clock);
  // No lock is held here: both attempts have released theirs.
  outcome.time = context.clock.readLocal();
  const std::string line = formatMessage(LogMessage::MsgSyncBothFailed, outcome.time);
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Sync, line);
  panel.cycleEnded(outcome);
  return CycleEnd::Failed;
}

void releaseClockRate(SyncContext& context) {
  context.rate.release(context.clock);
}

void SyncScheduler::tickSecond(PanelSurface& panel) {
  const std::uint32_t count = elapsedSeconds_.fetch_add(1) + 1;
  if (count >= wakeAt_.load()) wakeSignal_.wake();
  if (cycleDone_.load() && !queryRunning_.load()) {
    syncRequested_.store(false);
    panel.setSyncButtonsEnabled(true);
  }
}

void SyncScheduler::requestImmediateSync(PanelSurface& panel, const SettingsStore& store) {
  panel.setSyncButtonsEnabled(false);
  syncRequested_.store(true);
  cycleDone_.store(false);
  elapsedSeconds_.store(store.intervalSeconds());
  wakeSignal_.wake();
}

bool SyncScheduler::beginQuery(PanelSurface& panel) {
  if (queryRunning_.load()) return false;
  queryRunning_.store(true);
  panel.setSyncButtonsEnabled(false);
  return true;
}

void SyncScheduler::endQuery(PanelSurface& panel) {
  queryRunning_.store(false);
  // A requested cycle still pending keeps them disabled: the next tick after
  // it has ended brings them back.
  if (!syncRequested_.load()) panel.setSyncButtonsEnabled(true);
}

bool SyncScheduler::runPassIfDue(SyncContext& context, PanelSurface& panel) {
  return runPassIfDue(context.store.intervalSeconds(), [&] { runSyncCycle(context, panel); });
}

bool SyncScheduler::runPassIfDue(std::uint32_t intervalSeconds,
                                 const std::function<void()>& cycle) {
  // Reset only the value just judged due: a tick or a request that lands in
  // between makes the exchange fail, and the count is judged again.
  std::uint32_t seen = elapsedSeconds_.load();
  do {
    if (seen < intervalSeconds) return false;
  } while (!elapsedSeconds_.compare_exchange_weak(seen, 0));
  cycle();
  cycleDone_.store(true);
  return true;
}

SyncWorker::SyncWorker(SyncScheduler& scheduler, SyncContext& context, PanelSurface& panel)
    : SyncWorker(
          scheduler, context.store, [&context, &panel] { runSyncCycle(context, panel); },
          [&context]() -> std::optional<WakeSignal::Clock::time_point> {
            // The rate steering plans on steady_clock's microseconds.
            const std::optional<std::int64_t> next = context.rate.switchDue(context.clock);
            if (!next) return std::nullopt;
            return WakeSignal::Clock::time_point(
                std::chrono::duration_cast<WakeSignal::Clock::duration>(
                    std::chrono::microseconds(*next)));
          }) {}

SyncWorker::SyncWorker(SyncScheduler& scheduler, const SettingsStore& store,
                       std::function<void()> cycle)
    : SyncWorker(scheduler, store, std::move(cycle), nullptr) {}

SyncWorker::SyncWorker(SyncScheduler& scheduler, const SettingsStore& store,
                       std::function<void()> cycle, TimedWork timed)
    : scheduler_(scheduler), store_(store), cycle_(std::move(cycle)), timed_(std::move(timed)) {}

SyncWorker::~SyncWorker() {
  stop();
}

void SyncWorker::start() {
  if (thread_.joinable()) return;
  stopRequested_.store(false);
  thread_ = std::thread([this] { run(); });
}

void SyncWorker::stop() {
  stopRequested_.store(true);
  scheduler_.wakeSignal().wake();
  if (thread_.joinable()) thread_.join();
}

void SyncWorker::run() {
  WakeSignal& signal = scheduler_.wakeSignal();
  std::optional<WakeSignal::Clock::time_point> lastCycleEnd;
  while (!stopRequested_.load()) {
    // The interval is read on every pass: a reload wakes the worker to see it.
    const std::uint32_t interval = store_.intervalSeconds();
    scheduler_.armWake(interval);
    const std::optional<WakeSignal::Clock::time_point> timedWake = timed_ ? timed_() : std::nullopt;
    if (!scheduler_.isDue(interval)) {
      if (timedWake)
        signal.waitUntil(*timedWake);
      else
        signal.wait();
      continue;
    }
    if (lastCycleEnd) {
      const auto earliest = *lastCycleEnd + kMinCycleSpacing;
      if (WakeSignal::Clock::now() < earliest) {
        signal.waitUntil(earliest);  // a stop ends this wait at once
        continue;
      }
    }
    if (scheduler_.runPassIfDue(interval, cycle_)) lastCycleEnd = WakeSignal::Clock::now();
  }
}

}  // namespace orlaven
