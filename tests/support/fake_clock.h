// A clock for tests: the real time plus a shift the test controls, calendar
// conversions in UTC (so local time and UTC agree), and a setter that records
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
  platform::CalendarTime readLocal() override;
  std::optional<std::int64_t> localToEpoch(const platform::CalendarTime& local) override;
  std::int64_t nowSeconds() override;
  std::optional<platform::CalendarTime> epochToLocal(std::int64_t seconds) override;
  // Records the call; when the result is true, later reads show the time set
  // (milliseconds included) and go on from there.
  bool setLocal(const platform::CalendarTime& local) override;

  // What setLocal reports from now on (true at first).
  void setSetResult(bool succeeds);
  // epochToLocal refuses seconds beyond `lastConvertible` (and before 0).
  void setConversionLimit(std::int64_t lastConvertible);
  // Moves the clock by `shift` relative to the real time.
  void setShift(std::chrono::milliseconds shift);
  std::chrono::milliseconds shift() const;
  // Stops the clock at `local` (read as UTC) until unfreeze(); a successful
  // setLocal moves the frozen time.
  void freeze(const platform::CalendarTime& local);
  void unfreeze();

  std::vector<platform::CalendarTime> setCalls() const;

  // UTC calendar conversions, usable without a clock.
  static std::int64_t epochOf(const platform::CalendarTime& utc);
  static platform::CalendarTime calendarOf(std::chrono::sys_time<std::chrono::milliseconds> instant);

 private:
  std::chrono::sys_time<std::chrono::milliseconds> nowLocked() const;

  mutable std::mutex mutex_;
  std::chrono::milliseconds shift_{0};
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> frozen_;
  bool setResult_ = true;
  std::int64_t conversionLimit_ = 32503680000;  // 3000-01-01
  std::vector<platform::CalendarTime> setCalls_;
};

}  // namespace orlaven::test
