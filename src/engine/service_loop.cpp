/*
 * Turns flags left by other threads into engine calls made on the loop's thread. Requests and a
 * query's end are stored in atomics before the wake signal is raised, and the next turn swaps them
 * out. The first configuration read starts the worker; until then no sync, query or tick reaches
 * the engine.
 */
#include "engine/service_loop.h"

#include <algorithm>
#include <utility>

#include "config/config_file.h"

namespace orlaven {
namespace {

std::optional<Settings> readConfigOfTheCurrentDirectory() {
  Settings read;
  if (readConfigFile(read) != ConfigReadStatus::Ok) return std::nullopt;
  return read;
}

std::chrono::milliseconds steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

ServiceLoop::ServiceLoop(Engine& engine, PanelSurface& panel, ConfigReader readConfig,
                         TimeSource now)
    : engine_(engine),
      panel_(panel),
      readConfig_(readConfig ? std::move(readConfig)
                             : ConfigReader(readConfigOfTheCurrentDirectory)),
      now_(now ? std::move(now) : TimeSource(steadyMilliseconds)) {}

ServiceLoop::~ServiceLoop() {
  stop();
}

void ServiceLoop::ask(unsigned request) {
  requests_.fetch_or(request);
  wake_.wake();
}

void ServiceLoop::noteTrigger(SyncTrigger trigger) {
  engine_.noteTrigger(trigger);
  wake_.wake();
}

bool ServiceLoop::start(std::function<void()> first) {
  if (thread_.joinable()) return true;
  stopRequested_.store(false);
  try {
    thread_ = std::thread([this, first = std::move(first)] {
      if (first) first();
      begin();
      while (!stopRequested_.load()) {
        const std::chrono::milliseconds left = turn();
        if (stopRequested_.load()) break;
        wake_.waitUntil(WakeSignal::Clock::now() + left);
      }
    });
  } catch (...) {
    return false;  // as QueryThread::start: whatever the library throws for it
  }
  return true;
}

void ServiceLoop::stop() {
  stopRequested_.store(true);
  wake_.wake();
  // Joined before the engine stops, since a turn still running calls into it.
  if (thread_.joinable()) thread_.join();
  engine_.stop();
}

void ServiceLoop::begin() {
  engine_.start(panel_, [this] {
    queryFinished_.store(true);
    wake_.wake();
  });
  tryLoadSettings();
  nextTick_ = now_() + kTick;
}

bool ServiceLoop::tryLoadSettings() {
  const std::optional<Settings> read = readConfig_();
  if (!read) return false;
  // Filled before the worker is started, so it begins with these settings; a failed read leaves
  // the store as it was.
  engine_.store().replace(*read);
  if (!configured_) {
    configured_ = true;
    engine_.startWorker();
  } else {
    engine_.settingsReloaded();
  }
  return true;
}

void ServiceLoop::handleRequests() {
  const unsigned asked = requests_.exchange(0);
  // Reload goes first: with reload and sync both pending (4 + 1 = 5), the sync follows the new
  // settings and passes the check below even if this read is the first.
  if (asked & kReload) tryLoadSettings();
  if (!configured_) return;  // nothing to synchronise with or ask yet
  if (asked & kSync) engine_.requestSync();
  if (asked & kQuery) engine_.query();
}

std::chrono::milliseconds ServiceLoop::turn() {
  if (queryFinished_.exchange(false)) engine_.queryFinished();
  handleRequests();
  // The burst is taken before configured_ is tested, so an unconfigured loop uses it up instead of
  // finding it due every turn.
  if (engine_.takeDueTrigger() && configured_) engine_.requestSync();
  if (now_() >= nextTick_) {
    nextTick_ += kTick;
    // With nextTick_ at 5000, a turn at 5030 gives 6000, so lateness does not add up; a turn at
    // 9200 gives 10200.
    if (now_() > nextTick_) nextTick_ = now_() + kTick;  // after a sleep: from now on
    if (configured_) {
      engine_.tickSecond();
    } else if (++ticksWithoutConfig_ % kConfigLookTicks == 0) {
      tryLoadSettings();
    }
  }
  std::chrono::milliseconds left = std::max(nextTick_ - now_(), std::chrono::milliseconds{0});
  if (const auto due = engine_.untilTriggerDue()) left = std::min(left, *due);
  return left;
}

}  // namespace orlaven
