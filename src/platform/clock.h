// The local calendar clock, behind one seam so the core never sees an OS header.
#pragma once

#include <cstdint>
#include <optional>

namespace orlaven::platform {

// A wall-clock reading in local time, as the desk clock shows it.
struct CalendarTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // 0-999
  int dayOfWeek = 4;    // 0 = Sunday; 1970-01-01 was a Thursday
};

class Clock {
 public:
  virtual ~Clock() = default;

  // The local calendar clock now, to the millisecond.
  virtual CalendarTime readLocal() = 0;

  // Local calendar time (milliseconds and day of week ignored) to seconds since
  // 1970-01-01 00:00:00 UTC, the platform deciding daylight saving; nothing when
  // the platform cannot represent it.
  virtual std::optional<std::int64_t> localToEpoch(const CalendarTime& local) = 0;

  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t nowSeconds() = 0;

  // Seconds since 1970 to local calendar time (day of week filled, milliseconds 0);
  // nothing when the platform cannot convert it (before 1970, or past its range).
  virtual std::optional<CalendarTime> epochToLocal(std::int64_t seconds) = 0;

  // Sets the local clock. True only when the clock was really set.
  virtual bool setLocal(const CalendarTime& local) = 0;
};

// The platform's clock. On Windows it reads and sets the real clock; on Linux
// setting is a dry run that never touches the machine and reports false.
Clock& systemClock();

}  // namespace orlaven::platform
