#include "sync/rate_steering.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/time_service.h"

namespace orlaven {
namespace {

// The clock as the steering uses it: every rate the platform applies (or
// the release to its own) is entered in the ledger at the moment it is made.
class TrackedClock final : public platform::Clock {
 public:
  TrackedClock(platform::Clock& clock, RateSteering::Ledger& ledger,
               const std::function<std::int64_t()>& monotonicUs)
      : clock_(clock), ledger_(ledger), monotonicUs_(monotonicUs) {}

  std::int64_t readUtcMicroseconds() override { return clock_.readUtcMicroseconds(); }
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override {
    return clock_.setUtcMilliseconds(utcMilliseconds);
  }
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t utcSeconds) override {
    return clock_.utcToLocal(utcSeconds);
  }
  std::optional<double> setRatePpm(double ratePpm) override {
    const std::optional<double> applied = clock_.setRatePpm(ratePpm);
    if (applied) ledger_.rateFrom(*applied, monotonicUs_());
    return applied;
  }
  bool releaseRate() override {
    const bool released = clock_.releaseRate();
    if (released) ledger_.rateFrom(0.0, monotonicUs_());
    return released;
  }
  bool rateRefused() const override { return clock_.rateRefused(); }
  bool clearForeignRate() override { return clock_.clearForeignRate(); }

 private:
  platform::Clock& clock_;
  RateSteering::Ledger& ledger_;
  const std::function<std::int64_t()>& monotonicUs_;
};

int sourceOf(ServerRole role) {
  return role == ServerRole::Backup ? 1 : 0;
}

}  // namespace

void RateSteering::Ledger::rateFrom(double ratePpm, std::int64_t monotonicUs) {
  phaseUs_ = at(monotonicUs);
  ratePpm_ = ratePpm;
  sinceUs_ = monotonicUs;
}

double RateSteering::Ledger::at(std::int64_t monotonicUs) const {
  // phase + rate x elapsed, with ppm x us x 10^-6 = us
  return phaseUs_ + ratePpm_ * static_cast<double>(monotonicUs - sinceUs_) * 1e-6;
}

RateSteering::RateSteering() : RateSteering(&platform::otherTimeServiceSyncing) {}

RateSteering::RateSteering(std::function<bool()> otherServiceSyncing)
    : RateSteering(std::move(otherServiceSyncing), [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

RateSteering::RateSteering(std::function<bool()> otherServiceSyncing,
                           std::function<std::int64_t()> monotonicUs)
    : otherServiceSyncing_(std::move(otherServiceSyncing)), monotonicUs_(std::move(monotonicUs)) {
  ledger_.rateFrom(0.0, monotonicUs_());
}

std::optional<std::int64_t> RateSteering::switchDue(platform::Clock& platformClock) {
  std::scoped_lock lock(mutex_);
  TrackedClock clock(platformClock, ledger_, monotonicUs_);
  if (slewEndUs_) {
    if (monotonicUs_() < *slewEndUs_) return slewEndUs_;
    endSlewLocked(clock);
  }
  if (duty_.switching()) duty_.switchIfDue(monotonicUs_(), clock);
  return duty_.nextSwitchUs();
}

bool RateSteering::cycleStarting(const Settings& settings, platform::Clock& platformClock) {
  std::scoped_lock lock(mutex_);
  TrackedClock clock(platformClock, ledger_, monotonicUs_);
  const Key key{settings.primaryServer, settings.backupServer, settings.intervalMinutes};
  if (lastKey_ && !(*lastKey_ == key)) releaseLocked(clock);
  lastKey_ = key;
  intervalSeconds_ = intervalSecondsFor(settings.intervalMinutes);
  // A slew not yet ended (a cycle asked for early): what it did so far is in
  // the ledger, the rest is measured again now.
  if (slewEndUs_) endSlewLocked(clock);
  // Asked once a cycle: the service can be started or stopped at any time.
  paused_ = otherServiceSyncing_ && otherServiceSyncing_();
  if (paused_) {
    releaseLocked(clock);
  } else if (!steering_ && clock.clearForeignRate()) {
    // An adjustment someone else left (a program that ended while it
    // steered, a time service stopped in the middle) would be learned as the
    // clock's own rate: handed back, and what was measured under it forgotten.
    estimator_.reset();
  }
  return !paused_;
}

bool RateSteering::refusalToReport(const platform::Clock& clock) {
  std::scoped_lock lock(mutex_);
  if (refusalReported_ || !clock.rateRefused()) return false;
  refusalReported_ = true;
  return true;
}

bool RateSteering::slew(const Measured& measured, platform::Clock& platformClock) {
  std::scoped_lock lock(mutex_);
  TrackedClock clock(platformClock, ledger_, monotonicUs_);
  if (paused_ || ended_) return false;  // that service steers, or the engine ends
  const bool firstSynchronisation = !synchronised_;
  // What counts is the part the learned rate does not explain: before a rate
  // is learned, a drift within the clamp since the last good cycle is normal
  // operation, not a wrong clock.
  //   explained us = kMaxRatePpm x (server now - server then) x 10^-6
  double explainedUs = 0.0;
  if (!wantedPpm_ && lastServerTimeUs_) {
    const std::int64_t serverNowUs = measured.nowUs + measured.offsetUs;
    explainedUs = platform::kMaxRatePpm *
                  static_cast<double>(std::max<std::int64_t>(serverNowUs - *lastServerTimeUs_, 0)) *
                  1e-6;
  }
  // The measurement is entered whatever is done with it: the ledger holds
  // only what is actually done, a step (clockSet) or a slew's rate.
  feed(measured);

  // The correction brings the clock to the server's time plus the setting:
  //   amount = offset + correction, us; positive: the clock must gain
  const std::int64_t amountUs = measured.offsetUs + measured.correctionUs;
  // A slew goes to that time as judged: the measurement weighed against what
  // the estimate predicted, so that a reply the network made noisy moves the
  // clock only as far as it is believed (the residual: how far the clock put
  // onto the measured time would be judged ahead of the server).
  //   judged us = amount - residual
  const double judgedUs = static_cast<double>(amountUs) - estimator_.residualUs();
  const double allowedUs = kSlewShareOfInterval * static_cast<double>(intervalSeconds_) * 1e6;
  const double direction = judgedUs >= 0 ? 1.0 : -1.0;
  const double base = wantedPpm_.value_or(0.0);
  // All that is asked of the platform stays inside the clamp, margin kept.
  const double limit = platform::kMaxRatePpm - kSlewMarginPpm;
  const double requested = std::clamp(base + direction * platform::kMaxRatePpm, -limit, limit);
  const double extraPpm = (requested - base) * direction;  // > 0 when there is room
  // Whether to slew is the measured correction's size; how long, the judged one's:
  //   duration us = |judged| / extra ppm x 10^6
  const bool small =
      static_cast<double>(std::llabs(amountUs)) <= static_cast<double>(kSlewLimitUs) + explainedUs;
  const bool fits = extraPpm > 0.0 && std::fabs(judgedUs) / extraPpm * 1e6 <= allowedUs;
  if (firstSynchronisation || intervalSeconds_ == 0 || !small || !fits) {
    startBaseLocked(clock);
    return false;
  }
  if (std::fabs(judgedUs) < kLeastSlewUs) {
    // Nothing to move: the learned rate goes on.
    startBaseLocked(clock);
    return true;
  }
  const std::optional<double> applied = clock.setRatePpm(requested);
  if (!applied) {
    // Refused: the caller steps; the learned rate (if any) is asked again.
    startBaseLocked(clock);
    return false;
  }
  steering_ = true;
  duty_.stop();
  // The clock gains (slew rate - learned correction) x time on its own drift:
  //   duration us = judged / (applied - wanted) x 10^6
  const double durationUs = judgedUs / (*applied - base) * 1e6;
  if (std::fabs(*applied) > platform::kMaxRatePpm || !(durationUs > 0.0) ||
      durationUs > allowedUs) {
    // The platform's step carried it past the clamp, or left no room: back
    // to the learned rate, and the caller steps.
    startBaseLocked(clock);
    return false;
  }
  slewEndUs_ = monotonicUs_() + std::llround(durationUs);
  return true;
}

void RateSteering::clockSet(const Measured& measured, platform::Clock&) {
  std::scoped_lock lock(mutex_);
  synchronised_ = true;
  lastServerTimeUs_ = measured.nowUs + measured.offsetUs;
  // step = new time - now, us; it follows the measurement slew() entered
  ledger_.stepped(static_cast<double>(measured.newTimeMs * 1000 - measured.nowUs));
}

void RateSteering::feed(const Measured& measured) {
  OffsetSample sample;
  sample.source = sourceOf(measured.role);
  // The server's time when the clock read nowUs: server = now + offset
  sample.serverTimeUs = measured.nowUs + measured.offsetUs;
  sample.offsetUs = measured.offsetUs;
  sample.correctedUs = ledger_.at(monotonicUs_());
  sample.delayUs = measured.delayUs;
  synchronised_ = true;
  lastServerTimeUs_ = sample.serverTimeUs;
  const RateDecision decision = estimator_.addSample(sample);
  switch (decision.action) {
    case RateDecision::Action::Keep:
      return;
    case RateDecision::Action::Set:
      wantedPpm_ = decision.ratePpm;
      return;
    case RateDecision::Action::Release:
      // The estimator has kept this measurement as its new reference; only
      // the rate goes (the caller applies it).
      wantedPpm_.reset();
      return;
  }
}

void RateSteering::cycleFailed(platform::Clock& platformClock) {
  std::scoped_lock lock(mutex_);
  TrackedClock clock(platformClock, ledger_, monotonicUs_);
  apply(estimator_.cycleFailed(), clock);
}

void RateSteering::clockDisturbed() {
  std::scoped_lock lock(mutex_);
  estimator_.restartSpans();
}

void RateSteering::release(platform::Clock& platformClock) {
  std::scoped_lock lock(mutex_);
  TrackedClock clock(platformClock, ledger_, monotonicUs_);
  releaseLocked(clock);
  ended_ = true;
}

double RateSteering::ratePpm() const {
  std::scoped_lock lock(mutex_);
  return appliedPpm_;
}

bool RateSteering::slewing() const {
  std::scoped_lock lock(mutex_);
  return slewEndUs_.has_value();
}

void RateSteering::apply(const RateDecision& decision, platform::Clock& clock) {
  switch (decision.action) {
    case RateDecision::Action::Keep:
      return;
    case RateDecision::Action::Release:
      forgetLocked(clock);
      return;
    case RateDecision::Action::Set:
      wantedPpm_ = decision.ratePpm;
      if (!slewEndUs_) startBaseLocked(clock);
      return;
  }
}

void RateSteering::startBaseLocked(platform::Clock& clock) {
  if (!wantedPpm_ || ended_) {
    duty_.stop();
    if (steering_ && clock.releaseRate()) {
      steering_ = false;
      appliedPpm_ = 0.0;
    }
    return;
  }
  steering_ = true;
  // What the platform applied (after its granularity) is in the ledger; a
  // refusal leaves the old rate in effect. Between two applicable rates the
  // duty cycle alternates them, and its average is what is in effect.
  if (const std::optional<double> applied = duty_.start(*wantedPpm_, monotonicUs_(), clock)) {
    appliedPpm_ = *applied;
  } else if (clock.releaseRate()) {
    // Refused: no rate of ours (a slew's above all) may stay in effect.
    steering_ = false;
    appliedPpm_ = 0.0;
  }
}

void RateSteering::endSlewLocked(platform::Clock& clock) {
  slewEndUs_.reset();
  startBaseLocked(clock);
}

void RateSteering::forgetLocked(platform::Clock& clock) {
  wantedPpm_.reset();
  slewEndUs_.reset();
  startBaseLocked(clock);
}

void RateSteering::releaseLocked(platform::Clock& clock) {
  estimator_.reset();
  forgetLocked(clock);
}

}  // namespace orlaven
