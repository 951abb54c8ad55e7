// The local calendar clock on POSIX systems. Reading and the conversions use
// the C library's time-zone rules; setting is a dry run, so nothing in a
// Linux build can move this machine's clock.
#include "platform/clock.h"

#include <ctime>

#include "platform/calendar_tm.h"

namespace orlaven::platform {
namespace {

class PosixClock final : public Clock {
 public:
  CalendarTime readLocal() override {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return fromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
  }

  // Times before 1970 are refused, as the Windows run-time refuses them, so
  // both builds agree on what can be represented.
  std::optional<std::int64_t> localToEpoch(const CalendarTime& local) override {
    std::tm tm = toTm(local);
    tm.tm_wday = -1;  // mktime fills it on success; -1 is also a valid result
    const std::time_t seconds = std::mktime(&tm);
    if (tm.tm_wday < 0 || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
  }

  std::int64_t nowSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  std::optional<CalendarTime> epochToLocal(std::int64_t seconds) override {
    if (seconds < 0) return std::nullopt;
    const auto t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return fromTm(tm, 0);
  }

  // Dry run: never clock_settime or settimeofday.
  bool setLocal(const CalendarTime&) override { return false; }
};

}  // namespace

Clock& systemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace orlaven::platform
