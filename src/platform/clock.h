// The machine's clock, behind one seam so the core never sees an OS header.
// One timeline: the clock is read and set in UTC; local calendar time exists
// only for what people read (log prefixes and the time shown in a line).
#pragma once

#include <cstdint>
#include <optional>

namespace orlaven::platform {

// A calendar reading in local time, as the desk clock shows it.
struct CalendarTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // 0-999
  int dayOfWeek = 4;    // 0 = Sunday; 1970-01-01 was a Thursday

  friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Microseconds since 1970-01-01 00:00:00 UTC, as finely as the platform offers.
  virtual std::int64_t readUtcMicroseconds() = 0;

  // Sets the clock to `utcMilliseconds` since 1970-01-01 00:00:00 UTC. True only
  // when the platform reports the clock as set.
  virtual bool setUtcMilliseconds(std::int64_t utcMilliseconds) = 0;

  // Steers the clock's rate until the next call: from now on it runs `ratePpm`
  // parts per million faster than its nominal rate (negative: slower), as far
  // as the platform's granularity allows. Returns the rate now in effect, in
  // ppm with the same sign, after that rounding; nothing when the platform did
  // not apply it (the rate is then what it was). The default clock cannot steer.
  virtual std::optional<double> setRatePpm(double ratePpm);

  // Hands the rate back to the system: no adjustment of ours is in effect
  // afterwards. True when none is (also when none was ever set).
  virtual bool releaseRate();

  // True once the system has refused a change of the rate that it offers
  // (for want of the time privilege, say), as opposed to a platform that has
  // no adjustment or ignores it. It stays true.
  virtual bool rateRefused() const { return false; }

  // While no rate of ours is in effect: hands back an adjustment that someone
  // else left enabled (a program that ended without handing it back). The
  // caller makes sure that no other time service is steering. True when one
  // was cleared.
  virtual bool clearForeignRate() { return false; }

  // Whole seconds since 1970 (UTC) to the local calendar time people read
  // (day of week filled, milliseconds 0); nothing when the platform cannot
  // convert it (before 1970, or past its range).
  virtual std::optional<CalendarTime> utcToLocal(std::int64_t utcSeconds) = 0;

  // The clock now as local calendar time, to the millisecond, for display.
  // A reading the platform cannot convert shows as 1970-01-01 00:00:00.
  CalendarTime readLocal();
};

// a / b rounded toward minus infinity, b > 0: splits a signed count into
// whole units and a remainder 0 to b-1 (plain division truncates toward zero).
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// The largest rate correction any caller asks for, in ppm either way: a PC
// clock further off than this is broken, not slow or fast.
constexpr double kMaxRatePpm = 500.0;

// The platform's clock. On Windows it reads and sets the real clock and steers
// its rate; on Linux setting and steering are dry runs that never touch the
// machine and report that nothing was applied.
Clock& systemClock();

}  // namespace orlaven::platform
