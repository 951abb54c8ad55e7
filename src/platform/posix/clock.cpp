// The clock on POSIX systems: CLOCK_REALTIME for reading, the C library's
// time-zone rules for display. Setting is a dry run, so nothing in a Linux
// build can move this machine's clock.
#include "platform/clock.h"

#include <atomic>
#include <ctime>

#include "platform/calendar_tm.h"

namespace orlaven::platform {
namespace {

class PosixClock final : public Clock {
 public:
  std::int64_t readUtcMicroseconds() override {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  }

  // Dry run: never clock_settime, settimeofday or adjtime.
  bool setUtcMilliseconds(std::int64_t) override { return false; }

  // Dry run as well: never adjtimex or clock_adjtime with a mode set. The
  // request is kept (for a debugger) and refused.
  std::optional<double> setRatePpm(double ratePpm) override {
    lastRequestedRatePpm_.store(ratePpm);
    return std::nullopt;
  }
  bool releaseRate() override { return true; }

  // Times before 1970 are refused, as the Windows run-time refuses them, so
  // both builds agree on what can be shown.
  std::optional<CalendarTime> utcToLocal(std::int64_t seconds) override {
    if (seconds < 0) return std::nullopt;
    const auto t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return fromTm(tm, 0);
  }

 private:
  std::atomic<double> lastRequestedRatePpm_{0.0};  // ppm, positive = faster
};

}  // namespace

Clock& systemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace orlaven::platform
