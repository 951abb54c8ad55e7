#include "platform/dry_run_clock.h"

namespace orlaven::platform {

std::int64_t DryRunClock::readUtcMicroseconds() {
  return systemClock().readUtcMicroseconds();
}

bool DryRunClock::setUtcMilliseconds(std::int64_t utcMilliseconds) {
  lastRequestAt_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  lastRequested_.store(utcMilliseconds);
  requests_.fetch_add(1);
  return false;
}

std::optional<CalendarTime> DryRunClock::utcToLocal(std::int64_t utcSeconds) {
  return systemClock().utcToLocal(utcSeconds);
}

std::optional<double> DryRunClock::setRatePpm(double ratePpm) {
  lastRate_.store(ratePpm);
  rateRequests_.fetch_add(1);
  return std::nullopt;
}

bool DryRunClock::releaseRate() {
  rateReleases_.fetch_add(1);
  return true;  // nothing of ours was ever in effect
}

std::chrono::steady_clock::time_point DryRunClock::lastRequestAt() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(lastRequestAt_.load()));
}

}  // namespace orlaven::platform
