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

namespace orlaven {

class RateSteering {
 public:
  // `otherServiceSyncing` tells whether the system's own time service steers
  // the clock (by default platform::otherTimeServiceSyncing).
  RateSteering();
  explicit RateSteering(std::function<bool()> otherServiceSyncing);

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
  mutable std::mutex mutex_;  // the worker steers; the program's end releases
  FrequencyEstimator estimator_;
  std::optional<Key> lastKey_;
  double appliedPpm_ = 0.0;  // the correction in effect, ppm, positive = faster
  bool steering_ = false;    // a correction of ours may be in effect
  bool paused_ = false;      // the other time service synchronises: no steering this cycle
};

}  // namespace orlaven
