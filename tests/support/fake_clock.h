// A clock for tests: the real time plus a shift the test controls, local
// calendar time equal to UTC, and a setter and a rate steering that record
// every call instead of touching the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace orlaven::test {

class FakeClock : public platform::Clock {
 public:
  std::int64_t readUtcMicroseconds() override;
  // Records the call; when the result is true, later reads show the time set
  // and go on from there.
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override;
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t utcSeconds) override;
  // Records the rate asked for (ppm, positive = faster) and applies it (to the
  // nearest whole step of setRateStep, exactly when none), unless
  // setRateResult(false); from then on the readings run that much faster than
  // the real time (a frozen clock stays frozen), so a slew can be watched.
  std::optional<double> setRatePpm(double ratePpm) override;
  // Records the release; the rate in effect is nominal afterwards.
  bool releaseRate() override;
  // What setRefusedBySystem made of the rate calls.
  bool rateRefused() const override;
  // Hands back a rate left by setForeignRate (recorded), when no rate of ours
  // is in effect.
  bool clearForeignRate() override;

  // What setUtcMilliseconds reports from now on (true at first).
  void setSetResult(bool succeeds);
  // utcToLocal refuses seconds beyond `lastConvertible` (and before 0).
  void setConversionLimit(std::int64_t lastConvertible);
  // Moves the clock by `shift` relative to the real time.
  void setShift(std::chrono::microseconds shift);
  std::chrono::microseconds shift() const;
  // Stops the clock at `utc` (a calendar time read as UTC, milliseconds
  // included) until unfreeze(); a successful set moves the frozen time.
  void freeze(const platform::CalendarTime& utc);
  void unfreeze();

  // Every time asked for, in UTC milliseconds since 1970.
  std::vector<std::int64_t> setCalls() const;

  // What setRatePpm reports from now on (applied, at first).
  void setRateResult(bool applies);
  // The platform's granularity from now on, ppm (0: any rate as asked).
  void setRateStep(double stepPpm);
  // From now on the system refuses every rate call (rateRefused() turns true
  // at the first), as Windows does without the time privilege.
  void setRefusedBySystem(bool refuses);
  // A rate left in effect by someone else (the readings run at it); and how
  // many times one was handed back.
  void setForeignRate(double ratePpm);
  unsigned foreignClears() const;
  // Every rate asked for, in ppm, in order; the releases asked for; and the
  // rate in effect (nothing when nominal: never set, or released).
  std::vector<double> rateCalls() const;
  unsigned rateReleases() const;
  std::optional<double> rateInEffect() const;

  // UTC calendar conversions, usable without a clock.
  static std::int64_t epochOf(const platform::CalendarTime& utc);  // whole seconds
  static platform::CalendarTime calendarOf(
      std::chrono::sys_time<std::chrono::milliseconds> instant);
  static platform::CalendarTime calendarOfMilliseconds(std::int64_t utcMilliseconds);
  // The real clock now, in UTC microseconds.
  static std::int64_t realMicroseconds();

 private:
  std::chrono::sys_time<std::chrono::microseconds> nowLocked() const;
  // Folds what the rate in effect has gained since it was set into the shift.
  void foldRateLocked();

  mutable std::mutex mutex_;
  std::chrono::microseconds shift_{0};
  std::optional<std::chrono::sys_time<std::chrono::microseconds>> frozen_;
  bool setResult_ = true;
  std::int64_t conversionLimit_ = 32503680000;  // 3000-01-01
  std::vector<std::int64_t> setCalls_;
  bool rateResult_ = true;
  std::vector<double> rateCalls_;
  unsigned rateReleases_ = 0;
  std::optional<double> rate_;
  double rateStepPpm_ = 0.0;
  bool refusesBySystem_ = false;
  bool refusedBySystem_ = false;
  bool foreign_ = false;  // rate_ is someone else's
  unsigned foreignClears_ = 0;
  std::chrono::sys_time<std::chrono::microseconds> rateSince_{};  // real time the rate was set
};

}  // namespace orlaven::test
