#include "sync/rate_steering.h"

#include <chrono>

#include "platform/time_service.h"

namespace orlaven {

RateSteering::RateSteering() : RateSteering(&platform::otherTimeServiceSyncing) {}

RateSteering::RateSteering(std::function<bool()> otherServiceSyncing)
    : RateSteering(std::move(otherServiceSyncing), [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

RateSteering::RateSteering(std::function<bool()> otherServiceSyncing,
                           std::function<std::int64_t()> monotonicUs)
    : otherServiceSyncing_(std::move(otherServiceSyncing)), monotonicUs_(std::move(monotonicUs)) {}

std::optional<std::int64_t> RateSteering::switchDue(platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  if (!duty_.switching()) return std::nullopt;
  duty_.switchIfDue(monotonicUs_(), clock);
  return duty_.nextSwitchUs();
}

bool RateSteering::cycleStarting(const Settings& settings, platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  const Key key{settings.primaryServer, settings.backupServer, settings.intervalMinutes};
  if (lastKey_ && !(*lastKey_ == key)) releaseLocked(clock);
  lastKey_ = key;
  // Asked once a cycle: the service can be started or stopped at any time.
  paused_ = otherServiceSyncing_ && otherServiceSyncing_();
  if (paused_) releaseLocked(clock);
  return !paused_;
}

void RateSteering::clockSet(std::int64_t nowUs, std::int64_t offsetUs, std::int64_t newTimeMs,
                            platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  if (paused_) return;
  OffsetSample sample;
  // The server's time when the clock read nowUs, and what the set did:
  //   server = now + offset, step = new - now, left = new - server
  sample.serverTimeUs = nowUs + offsetUs;
  sample.offsetUs = offsetUs;
  sample.stepUs = newTimeMs * 1000 - nowUs;
  sample.leftUs = newTimeMs * 1000 - sample.serverTimeUs;
  apply(estimator_.addSample(sample, appliedPpm_), clock);
}

void RateSteering::cycleFailed(platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  apply(estimator_.cycleFailed(), clock);
}

void RateSteering::release(platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  releaseLocked(clock);
}

double RateSteering::ratePpm() const {
  std::scoped_lock lock(mutex_);
  return appliedPpm_;
}

void RateSteering::apply(const RateDecision& decision, platform::Clock& clock) {
  switch (decision.action) {
    case RateDecision::Action::Keep:
      return;
    case RateDecision::Action::Release:
      releaseLocked(clock);
      return;
    case RateDecision::Action::Set:
      break;
  }
  steering_ = true;
  // What the platform applied (after its granularity) is what the estimator
  // must subtract next time; a refusal leaves the old rate in effect.
  // Between two applicable rates the duty cycle alternates them, and its
  // average is what is in effect.
  if (const std::optional<double> applied = duty_.start(decision.ratePpm, monotonicUs_(), clock))
    appliedPpm_ = *applied;
}

void RateSteering::releaseLocked(platform::Clock& clock) {
  estimator_.reset();
  duty_.stop();
  if (steering_ && clock.releaseRate()) {
    steering_ = false;
    appliedPpm_ = 0.0;
  }
}

}  // namespace orlaven
