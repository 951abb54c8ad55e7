#include "sync/scheduler.h"

#include <chrono>

#include "sync/messages.h"
#include "sync/ntp_exchange.h"

namespace orlaven {
namespace {

constexpr std::chrono::milliseconds kPassPeriod{10};

}  // namespace

void runSyncCycle(SyncContext& context, PanelSurface& panel) {
  CycleOutcome outcome;
  if (syncWithServer(context, ServerRole::Primary, panel, &outcome) == SyncResult::SyncOk ||
      syncWithServer(context, ServerRole::Backup, panel, &outcome) == SyncResult::SyncOk) {
    panel.cycleEnded(outcome);
    return;
  }
  // No lock is held here: both attempts have released theirs.
  outcome.time = context.clock.readLocal();
  const std::string line = formatMessage(LogMessage::MsgSyncBothFailed, outcome.time);
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Sync, line);
  panel.cycleEnded(outcome);
}

void SyncScheduler::tickSecond(unsigned timerId, PanelSurface& panel) {
  if (timerId == kTickTimerId) elapsedSeconds_.fetch_add(1);
  if (cycleDone_.load()) panel.setSyncButtonsEnabled(true);
}

void SyncScheduler::requestImmediateSync(PanelSurface& panel, const SettingsStore& store) {
  panel.setSyncButtonsEnabled(false);
  cycleDone_.store(false);
  elapsedSeconds_.store(store.intervalSeconds());
}

bool SyncScheduler::runPassIfDue(SyncContext& context, PanelSurface& panel) {
  return runPassIfDue(context.store.intervalSeconds(), [&] { runSyncCycle(context, panel); });
}

bool SyncScheduler::runPassIfDue(std::uint32_t intervalSeconds, const std::function<void()>& cycle) {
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
    : SyncWorker(scheduler, context.store, [&context, &panel] { runSyncCycle(context, panel); }) {}

SyncWorker::SyncWorker(SyncScheduler& scheduler, const SettingsStore& store, std::function<void()> cycle)
    : scheduler_(scheduler), store_(store), cycle_(std::move(cycle)) {}

SyncWorker::~SyncWorker() { stop(); }

void SyncWorker::start() {
  if (thread_.joinable()) return;
  stopRequested_.store(false);
  thread_ = std::thread([this] { run(); });
}

void SyncWorker::stop() {
  stopRequested_.store(true);
  if (thread_.joinable()) thread_.join();
}

void SyncWorker::run() {
  while (!stopRequested_.load()) {
    scheduler_.runPassIfDue(store_.intervalSeconds(), cycle_);
    std::this_thread::sleep_for(kPassPeriod);
  }
}

}  // namespace orlaven
