// The machine's clock for programs that only measure (orlaven-check, the
// benchmarks): it reads the real clock and refuses every request to set it,
// and every request to steer its rate, on Windows as on Linux, noting only
// that a request came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace orlaven::platform {

class DryRunClock final : public Clock {
 public:
  std::int64_t readUtcMicroseconds() override;
  // Never sets anything: notes the request and reports false.
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override;
  std::optional<CalendarTime> utcToLocal(std::int64_t utcSeconds) override;
  // Never steers the rate either: notes the request and reports that nothing
  // was applied.
  std::optional<double> setRatePpm(double ratePpm) override;
  bool releaseRate() override;

  // Set requests so far, the last time asked for (UTC ms), and when the last
  // request came (steady clock; its epoch when none came yet).
  unsigned setRequests() const { return requests_.load(); }
  std::int64_t lastRequestedUtcMilliseconds() const { return lastRequested_.load(); }
  std::chrono::steady_clock::time_point lastRequestAt() const;
  // Rate requests so far, the last rate asked for (ppm, positive = faster) and
  // the releases asked for.
  unsigned rateRequests() const { return rateRequests_.load(); }
  double lastRequestedRatePpm() const { return lastRate_.load(); }
  unsigned rateReleases() const { return rateReleases_.load(); }

 private:
  std::atomic<unsigned> requests_{0};
  std::atomic<std::int64_t> lastRequested_{0};
  std::atomic<std::chrono::steady_clock::rep> lastRequestAt_{0};
  std::atomic<unsigned> rateRequests_{0};
  std::atomic<double> lastRate_{0.0};
  std::atomic<unsigned> rateReleases_{0};
};

}  // namespace orlaven::platform
