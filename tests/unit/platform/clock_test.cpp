// The platform clock: conversions between local calendar time and seconds since
// 1970. Setting is never exercised: on Windows it would move a real clock.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace orlaven::platform {
namespace {

CalendarTime at(int y, int mo, int d, int h, int mi, int s) {
  CalendarTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

TEST(PlatformClock, CalendarAndEpochRoundTripInBothDirections) {
  Clock& clock = systemClock();
  // Mid-month, mid-day times (clear of any daylight-saving switch), one after 2038.
  for (const CalendarTime& t : {at(1999, 12, 31, 12, 0, 0), at(2024, 3, 5, 9, 7, 2), at(2024, 7, 15, 23, 59, 59),
                                at(2040, 1, 20, 13, 14, 15)}) {
    SCOPED_TRACE(t.year);
    const std::optional<std::int64_t> seconds = clock.localToEpoch(t);
    ASSERT_TRUE(seconds.has_value());
    const std::optional<CalendarTime> back = clock.epochToLocal(*seconds);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->year, t.year);
    EXPECT_EQ(back->month, t.month);
    EXPECT_EQ(back->day, t.day);
    EXPECT_EQ(back->hour, t.hour);
    EXPECT_EQ(back->minute, t.minute);
    EXPECT_EQ(back->second, t.second);
    EXPECT_EQ(back->millisecond, 0);
  }
}

TEST(PlatformClock, KnownDateLiesWithinADayOfItsUtcValueAndHasItsWeekday) {
  Clock& clock = systemClock();
  // 2024-03-05 09:07:02 UTC is 1709629622 s; local time zones lie within 14 hours.
  const std::optional<std::int64_t> seconds = clock.localToEpoch(at(2024, 3, 5, 9, 7, 2));
  ASSERT_TRUE(seconds.has_value());
  EXPECT_LE(std::llabs(*seconds - 1709629622LL), 14 * 3600);
  // Whatever the zone, the offset is a whole number of quarter hours.
  EXPECT_EQ((*seconds - 1709629622LL) % 900, 0);

  const std::optional<CalendarTime> local = clock.epochToLocal(*seconds);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->dayOfWeek, 2);  // a Tuesday
}

TEST(PlatformClock, ConsecutiveSecondsStayConsecutive) {
  Clock& clock = systemClock();
  const std::optional<std::int64_t> a = clock.localToEpoch(at(2024, 12, 31, 23, 59, 59));
  const std::optional<std::int64_t> b = clock.localToEpoch(at(2025, 1, 1, 0, 0, 0));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b - *a, 1);
}

TEST(PlatformClock, RefusesTimesBefore1970) {
  Clock& clock = systemClock();
  EXPECT_FALSE(clock.epochToLocal(-1).has_value());
  EXPECT_FALSE(clock.epochToLocal(-86400LL * 365).has_value());
  EXPECT_FALSE(clock.localToEpoch(at(1969, 6, 1, 12, 0, 0)).has_value());
}

TEST(PlatformClock, ReadingsAgreeWithTheCurrentTime) {
  Clock& clock = systemClock();
  const std::int64_t before = clock.nowSeconds();
  const CalendarTime local = clock.readLocal();
  const std::int64_t after = clock.nowSeconds();
  EXPECT_GE(local.millisecond, 0);
  EXPECT_LE(local.millisecond, 999);
  const std::optional<std::int64_t> seconds = clock.localToEpoch(local);
  ASSERT_TRUE(seconds.has_value());
  // The reading falls between the two whole-second readings (an hour of slack
  // for the reading taken right at a daylight-saving switch).
  EXPECT_GE(*seconds, before - 3600);
  EXPECT_LE(*seconds, after + 3600);
  EXPECT_GT(before, 1700000000);  // later than November 2023
}

}  // namespace
}  // namespace orlaven::platform
