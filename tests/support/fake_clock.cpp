#include "support/fake_clock.h"

namespace orlaven::test {

using namespace std::chrono;

namespace {

sys_time<milliseconds> instantOf(const platform::CalendarTime& utc) {
  const sys_days day = year{utc.year} / month{static_cast<unsigned>(utc.month)} / std::chrono::day{static_cast<unsigned>(utc.day)};
  return sys_time<milliseconds>{day} + hours{utc.hour} + minutes{utc.minute} + seconds{utc.second} +
         milliseconds{utc.millisecond};
}

}  // namespace

std::int64_t FakeClock::epochOf(const platform::CalendarTime& utc) {
  platform::CalendarTime whole = utc;
  whole.millisecond = 0;
  return duration_cast<seconds>(instantOf(whole).time_since_epoch()).count();
}

platform::CalendarTime FakeClock::calendarOf(sys_time<milliseconds> instant) {
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{instant - day};
  platform::CalendarTime c;
  c.year = static_cast<int>(date.year());
  c.month = static_cast<int>(static_cast<unsigned>(date.month()));
  c.day = static_cast<int>(static_cast<unsigned>(date.day()));
  c.hour = static_cast<int>(time.hours().count());
  c.minute = static_cast<int>(time.minutes().count());
  c.second = static_cast<int>(time.seconds().count());
  c.millisecond = static_cast<int>(time.subseconds().count());
  c.dayOfWeek = static_cast<int>(weekday{day}.c_encoding());
  return c;
}

sys_time<milliseconds> FakeClock::nowLocked() const {
  if (frozen_) return *frozen_;
  return time_point_cast<milliseconds>(system_clock::now()) + shift_;
}

platform::CalendarTime FakeClock::readLocal() {
  std::scoped_lock lock(mutex_);
  return calendarOf(nowLocked());
}

std::optional<std::int64_t> FakeClock::localToEpoch(const platform::CalendarTime& local) { return epochOf(local); }

std::int64_t FakeClock::nowSeconds() {
  std::scoped_lock lock(mutex_);
  return floor<seconds>(nowLocked()).time_since_epoch().count();
}

std::optional<platform::CalendarTime> FakeClock::epochToLocal(std::int64_t secondsSince1970) {
  std::scoped_lock lock(mutex_);
  if (secondsSince1970 < 0 || secondsSince1970 > conversionLimit_) return std::nullopt;
  return calendarOf(sys_time<milliseconds>{seconds{secondsSince1970}});
}

bool FakeClock::setLocal(const platform::CalendarTime& local) {
  std::scoped_lock lock(mutex_);
  setCalls_.push_back(local);
  if (!setResult_) return false;
  const sys_time<milliseconds> target = instantOf(local);
  if (frozen_) {
    frozen_ = target;
  } else {
    shift_ = target - time_point_cast<milliseconds>(system_clock::now());
  }
  return true;
}

void FakeClock::setSetResult(bool succeeds) {
  std::scoped_lock lock(mutex_);
  setResult_ = succeeds;
}

void FakeClock::setConversionLimit(std::int64_t lastConvertible) {
  std::scoped_lock lock(mutex_);
  conversionLimit_ = lastConvertible;
}

void FakeClock::setShift(milliseconds shift) {
  std::scoped_lock lock(mutex_);
  shift_ = shift;
}

milliseconds FakeClock::shift() const {
  std::scoped_lock lock(mutex_);
  return shift_;
}

void FakeClock::freeze(const platform::CalendarTime& local) {
  std::scoped_lock lock(mutex_);
  frozen_ = instantOf(local);
}

void FakeClock::unfreeze() {
  std::scoped_lock lock(mutex_);
  frozen_.reset();
}

std::vector<platform::CalendarTime> FakeClock::setCalls() const {
  std::scoped_lock lock(mutex_);
  return setCalls_;
}

}  // namespace orlaven::test
