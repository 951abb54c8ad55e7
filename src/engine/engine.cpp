#include "engine/engine.h"

#include <utility>

#include "platform/udp.h"

namespace orlaven {

Engine::Engine(platform::Clock& clock, std::string logPath, TriggerCoalescer::TimeSource now,
               SettleTimes settleTimes)
    : log_(std::move(logPath)),
      triggers_(settleTimes, std::move(now)),
      clock_(clock, triggers_),
      context_(store_, clock_, log_) {}

Engine::~Engine() {
  stop();
}

void Engine::start(PanelSurface& panel, std::function<void()> queryFinished) {
  if (panel_ != nullptr) return;
  panel_ = &panel;
  query_ = std::make_unique<QueryThread>(context_, panel, std::move(queryFinished));
}

void Engine::startWorker() {
  if (panel_ == nullptr || worker_) return;
  worker_ = std::make_unique<SyncWorker>(scheduler_, context_, *panel_);
  worker_->start();
}

void Engine::stop() {
  if (panel_ == nullptr) return;  // never started, or stopped already
  // A cycle or query in a 2 s reply wait ends within 50 ms, reporting nothing
  // for the server it was waiting for.
  platform::setDatagramWaitsCancelled(true);
  if (worker_) worker_->stop();  // waits for the running cycle
  if (query_) query_->join();
  worker_.reset();
  query_.reset();
  // No correction of the clock's rate outlives the engine.
  releaseClockRate(context_);
  // Every wait of this engine has ended; none of another is cut short.
  platform::setDatagramWaitsCancelled(false);
  panel_ = nullptr;
}

void Engine::tickSecond() {
  if (panel_ != nullptr) scheduler_.tickSecond(*panel_);
}

void Engine::requestSync() {
  if (panel_ != nullptr) scheduler_.requestImmediateSync(*panel_, store_);
}

void Engine::query() {
  if (panel_ == nullptr || !scheduler_.beginQuery(*panel_)) return;  // one runs already
  if (!query_->start()) scheduler_.endQuery(*panel_);
}

void Engine::queryFinished() {
  if (panel_ == nullptr) return;
  query_->join();  // it has ended; only its thread is left to reap
  scheduler_.endQuery(*panel_);
}

void Engine::settingsReloaded() {
  scheduler_.settingsReloaded();
}

std::optional<std::chrono::milliseconds> Engine::noteTrigger(SyncTrigger trigger) {
  const std::optional<std::chrono::milliseconds> due = triggers_.note(trigger);
  // No span of the rate's estimate reaches across a sleep or someone else's
  // set of the clock (a time change of the engine's own is dropped).
  if (trigger == SyncTrigger::Resume || (trigger == SyncTrigger::TimeChange && due))
    context_.rate.clockDisturbed();
  return due;
}

}  // namespace orlaven
