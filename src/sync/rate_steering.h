// Rate steering for the synchronisation cycle: the frequency estimator fed by
// every cycle, and the clock's rate set or handed back as it decides. Nothing
// here writes a line: a platform that cannot steer goes on stepping as before.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "config/settings.h"
#include "platform/clock.h"
#include "sync/frequency_estimator.h"
#include "sync/rate_duty_cycle.h"

namespace orlaven {

class RateSteering {
 public:
  // `otherServiceSyncing` tells whether the system's own time service steers
  // the clock (by default platform::otherTimeServiceSyncing).
  // `monotonicUs` reads the time that the duty cycle's switches are planned
  // on, microseconds (by default std::chrono::steady_clock's).
  RateSteering();
  explicit RateSteering(std::function<bool()> otherServiceSyncing);
  RateSteering(std::function<bool()> otherServiceSyncing,
               std::function<std::int64_t()> monotonicUs);

  // Worker, before every cycle: forgets the estimate (and hands the rate back)
  // when the servers or the interval changed since the last cycle, or while
  // the other time service synchronises. False when steering is off for this
  // cycle because of that service.
  bool cycleStarting(const Settings& settings, platform::Clock& clock);

  // Worker, right after a cycle set the clock. `nowUs` is the clock read just
  // before the set (UTC us), `offsetUs` the measured offset (server minus
  // local, us), `newTimeMs` the time set (UTC ms).
  void clockSet(std::int64_t nowUs, std::int64_t offsetUs, std::int64_t newTimeMs,
                platform::Clock& clock);

  // Worker, after a cycle that set nothing.
  void cycleFailed(platform::Clock& clock);

  // Forgets the estimate and hands the rate back to the system.
  void release(platform::Clock& clock);

  // Worker, whenever it wakes: makes the duty cycle's switch that is due.
  // Returns when the next switch is due (monotonic microseconds, on the clock
  // given at construction); nothing while no switching runs, so that the idle
  // worker sleeps until woken.
  std::optional<std::int64_t> switchDue(platform::Clock& clock);

  // The correction in effect, ppm, positive = faster; 0 when none is.
  double ratePpm() const;
  const FrequencyEstimator& estimator() const { return estimator_; }

 private:
  void apply(const RateDecision& decision, platform::Clock& clock);
  void releaseLocked(platform::Clock& clock);

  struct Key {
    Ipv4Address primary;
    Ipv4Address backup;
    std::uint32_t intervalMinutes = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  std::function<bool()> otherServiceSyncing_;
  std::function<std::int64_t()> monotonicUs_;
  mutable std::mutex mutex_;  // the worker steers; the program's end releases
  FrequencyEstimator estimator_;
  RateDutyCycle duty_;  // holds a rate between two applicable ones
  std::optional<Key> lastKey_;
  double appliedPpm_ = 0.0;  // the correction in effect, ppm, positive = faster
  bool steering_ = false;    // a correction of ours may be in effect
  bool paused_ = false;      // the other time service synchronises: no steering this cycle
};

}  // namespace orlaven
