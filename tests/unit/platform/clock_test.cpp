// The platform clock: UTC readings, the local calendar used for display, and
// the dry-run clock of the measuring tools. Setting the real clock is never
// exercised: on Windows it would move a real clock.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/dry_run_clock.h"
#include "support/fake_clock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orlaven::platform {
namespace {

std::int64_t systemMicroseconds() {
  using namespace std::chrono;
  return time_point_cast<microseconds>(system_clock::now()).time_since_epoch().count();
}

TEST(PlatformClock, ReadsUtcMicrosecondsAsTheStandardClockDoes) {
  DryRunClock dryRun;
  for (Clock* clock : {&systemClock(), static_cast<Clock*>(&dryRun)}) {
    const std::int64_t before = systemMicroseconds();
    const std::int64_t read = clock->readUtcMicroseconds();
    const std::int64_t after = systemMicroseconds();
    // A millisecond of slack either side: the Windows reader may be coarser.
    EXPECT_GE(read, before - 1000);
    EXPECT_LE(read, after + 1000);
  }
}

#ifdef _WIN32
// Wine's SetSystemTimeAdjustment reports success and changes nothing: the
// clock must take that as no adjustment (the cycles step, as they always did
// there) and never as the system's refusal (which would be logged). Only
// under Wine: on Windows this would steer the real clock.
TEST(PlatformClock, UnderWineTheTimeAdjustmentCountsAsNoneAndNoRefusal) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
    GTEST_SKIP() << "on Windows this would steer the real clock";
  Clock& clock = systemClock();
  EXPECT_FALSE(clock.setRatePpm(0.0).has_value());
  EXPECT_FALSE(clock.rateRefused());
  EXPECT_FALSE(clock.clearForeignRate()) << "Wine reports the adjustment disabled";
  EXPECT_TRUE(clock.releaseRate());
}
#endif

TEST(PlatformClock, KnownInstantShowsWithinADayOfItsUtcValueAndWithItsWeekday) {
  // 2024-03-05 09:07:02 UTC is 1709629622 s; local time zones lie within 14 hours.
  const std::optional<CalendarTime> local = systemClock().utcToLocal(1709629622);
  ASSERT_TRUE(local.has_value());
  const std::int64_t shownAsUtc = test::FakeClock::epochOf(*local);
  EXPECT_LE(std::llabs(shownAsUtc - 1709629622LL), 14 * 3600);
  // Whatever the zone, the offset is a whole number of quarter hours.
  EXPECT_EQ((shownAsUtc - 1709629622LL) % 900, 0);
  EXPECT_EQ(local->millisecond, 0);
  // The weekday of the date shown (a Tuesday in UTC, a Monday far enough west).
  EXPECT_EQ(local->dayOfWeek,
            test::FakeClock::calendarOf(
                std::chrono::sys_time<std::chrono::milliseconds>{std::chrono::seconds{shownAsUtc}})
                .dayOfWeek);
}

TEST(PlatformClock, RefusesToShowTimesBefore1970) {
  EXPECT_FALSE(systemClock().utcToLocal(-1).has_value());
  EXPECT_FALSE(systemClock().utcToLocal(-86400LL * 365).has_value());
}

TEST(PlatformClock, AfterTheYear2038TheCalendarGoesOn) {
  // 2040-01-20 13:14:15 UTC; shown within 14 hours of it.
  const std::optional<CalendarTime> local = systemClock().utcToLocal(2210678055LL);
  ASSERT_TRUE(local.has_value());
  EXPECT_LE(std::llabs(test::FakeClock::epochOf(*local) - 2210678055LL), 14 * 3600);
}

TEST(PlatformClock, ReadLocalCarriesTheMillisecondsOfTheUtcReading) {
  // A clock frozen at known UTC instants, the fake's calendar being UTC.
  test::FakeClock clock;
  for (const CalendarTime& at :
       {CalendarTime{2024, 3, 5, 9, 7, 2, 0, 2}, CalendarTime{2024, 3, 5, 9, 7, 2, 999, 2},
        CalendarTime{2036, 2, 7, 6, 28, 16, 500, 4}}) {
    clock.freeze(at);
    const CalendarTime shown = clock.readLocal();
    EXPECT_EQ(test::FakeClock::epochOf(shown), test::FakeClock::epochOf(at));
    EXPECT_EQ(shown.millisecond, at.millisecond);
    EXPECT_EQ(shown.dayOfWeek, at.dayOfWeek);
  }
}

TEST(PlatformClock, FloorDivisionSplitsNegativeCountsDownward) {
  EXPECT_EQ(floorDiv(1999999, 1000000), 1);
  EXPECT_EQ(floorDiv(-1, 1000000), -1);
  EXPECT_EQ(floorDiv(-1000000, 1000000), -1);
  EXPECT_EQ(floorDiv(-1000001, 1000000), -2);
}

TEST(DryRunClock, RefusesEverySetAndNotesTheRequest) {
  DryRunClock clock;
  const std::int64_t before = clock.readUtcMicroseconds();
  EXPECT_FALSE(clock.setUtcMilliseconds(before / 1000 + 3600000));
  EXPECT_EQ(clock.setRequests(), 1u);
  EXPECT_EQ(clock.lastRequestedUtcMilliseconds(), before / 1000 + 3600000);
  // Still the real time: nothing moved.
  EXPECT_LE(std::llabs(clock.readUtcMicroseconds() - systemMicroseconds()), 1000);
}

}  // namespace
}  // namespace orlaven::platform
