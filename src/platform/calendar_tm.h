// From the C library's broken-down std::tm to CalendarTime, for the clock
// drivers. Standard C only, so both drivers share it.
#pragma once

#include <ctime>

#include "platform/clock.h"

namespace orlaven::platform {

// tm fields are years since 1900 and months 0-11.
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
