// Between CalendarTime and the C library's broken-down std::tm, for the clock
// drivers. Standard C only, so both drivers share it.
#pragma once

#include <ctime>

#include "platform/clock.h"

namespace orlaven::platform {

// tm fields are years since 1900 and months 0-11; daylight saving is left for
// the zone's rules to decide (tm_isdst -1).
inline std::tm toTm(const CalendarTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  return tm;
}

inline CalendarTime fromTm(const std::tm& tm, int millisecond) {
  CalendarTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = millisecond;
  t.dayOfWeek = tm.tm_wday;
  return t;
}

}  // namespace orlaven::platform
