#include "support/fake_clock.h"

#include <cmath>

namespace orlaven::test {

using namespace std::chrono;

namespace {

sys_time<milliseconds> instantOf(const platform::CalendarTime& utc) {
  const sys_days day = year{utc.year} / month{static_cast<unsigned>(utc.month)} /
                       std::chrono::day{static_cast<unsigned>(utc.day)};
  return sys_time<milliseconds>{day} + hours{utc.hour} + minutes{utc.minute} + seconds{utc.second} +
         milliseconds{utc.millisecond};
}

}  // namespace

std::int64_t FakeClock::epochOf(const platform::CalendarTime& utc) {
  return floor<seconds>(instantOf(utc)).time_since_epoch().count();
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

platform::CalendarTime FakeClock::calendarOfMilliseconds(std::int64_t utcMilliseconds) {
  return calendarOf(sys_time<milliseconds>{milliseconds{utcMilliseconds}});
}

std::int64_t FakeClock::realMicroseconds() {
  return time_point_cast<microseconds>(system_clock::now()).time_since_epoch().count();
}

sys_time<microseconds> FakeClock::nowLocked() const {
  if (frozen_) return *frozen_;
  const sys_time<microseconds> real = time_point_cast<microseconds>(system_clock::now());
  // gained us = rate ppm x real elapsed us x 10^-6
  const auto gained = microseconds{
      rate_ ? std::llround(*rate_ * 1e-6 * static_cast<double>((real - rateSince_).count())) : 0};
  return real + shift_ + gained;
}

void FakeClock::foldRateLocked() {
  const sys_time<microseconds> real = time_point_cast<microseconds>(system_clock::now());
  if (!frozen_) shift_ = nowLocked() - real;
  rateSince_ = real;
}

std::int64_t FakeClock::readUtcMicroseconds() {
  std::scoped_lock lock(mutex_);
  return nowLocked().time_since_epoch().count();
}

std::optional<platform::CalendarTime> FakeClock::utcToLocal(std::int64_t utcSeconds) {
  std::scoped_lock lock(mutex_);
  if (utcSeconds < 0 || utcSeconds > conversionLimit_) return std::nullopt;
  return calendarOf(sys_time<milliseconds>{seconds{utcSeconds}});
}

bool FakeClock::setUtcMilliseconds(std::int64_t utcMilliseconds) {
  std::scoped_lock lock(mutex_);
  setCalls_.push_back(utcMilliseconds);
  if (!setResult_) return false;
  const sys_time<microseconds> target{milliseconds{utcMilliseconds}};
  if (frozen_) {
    frozen_ = target;
  } else {
    foldRateLocked();
    shift_ = target - time_point_cast<microseconds>(system_clock::now());
  }
  return true;
}

std::optional<double> FakeClock::setRatePpm(double ratePpm) {
  std::scoped_lock lock(mutex_);
  rateCalls_.push_back(ratePpm);
  if (refusesBySystem_) refusedBySystem_ = true;
  if (!rateResult_ || refusesBySystem_) return std::nullopt;
  foldRateLocked();
  foreign_ = false;
  rate_ = rateStepPpm_ > 0 ? std::round(ratePpm / rateStepPpm_) * rateStepPpm_ : ratePpm;
  return rate_;
}

bool FakeClock::releaseRate() {
  std::scoped_lock lock(mutex_);
  ++rateReleases_;
  foldRateLocked();
  rate_.reset();
  foreign_ = false;
  return true;
}

bool FakeClock::rateRefused() const {
  std::scoped_lock lock(mutex_);
  return refusedBySystem_;
}

bool FakeClock::clearForeignRate() {
  std::scoped_lock lock(mutex_);
  if (!foreign_) return false;
  foldRateLocked();
  rate_.reset();
  foreign_ = false;
  ++foreignClears_;
  return true;
}

void FakeClock::setRefusedBySystem(bool refuses) {
  std::scoped_lock lock(mutex_);
  refusesBySystem_ = refuses;
}

void FakeClock::setForeignRate(double ratePpm) {
  std::scoped_lock lock(mutex_);
  foldRateLocked();
  rate_ = ratePpm;
  foreign_ = true;
}

unsigned FakeClock::foreignClears() const {
  std::scoped_lock lock(mutex_);
  return foreignClears_;
}

void FakeClock::setRateStep(double stepPpm) {
  std::scoped_lock lock(mutex_);
  rateStepPpm_ = stepPpm;
}

void FakeClock::setRateResult(bool applies) {
  std::scoped_lock lock(mutex_);
  rateResult_ = applies;
}

std::vector<double> FakeClock::rateCalls() const {
  std::scoped_lock lock(mutex_);
  return rateCalls_;
}

unsigned FakeClock::rateReleases() const {
  std::scoped_lock lock(mutex_);
  return rateReleases_;
}

std::optional<double> FakeClock::rateInEffect() const {
  std::scoped_lock lock(mutex_);
  return rate_;
}

void FakeClock::setSetResult(bool succeeds) {
  std::scoped_lock lock(mutex_);
  setResult_ = succeeds;
}

void FakeClock::setConversionLimit(std::int64_t lastConvertible) {
  std::scoped_lock lock(mutex_);
  conversionLimit_ = lastConvertible;
}

void FakeClock::setShift(microseconds shift) {
  std::scoped_lock lock(mutex_);
  foldRateLocked();
  shift_ = shift;
}

microseconds FakeClock::shift() const {
  std::scoped_lock lock(mutex_);
  return shift_;
}

void FakeClock::freeze(const platform::CalendarTime& utc) {
  std::scoped_lock lock(mutex_);
  frozen_ = instantOf(utc);
}

void FakeClock::unfreeze() {
  std::scoped_lock lock(mutex_);
  frozen_.reset();
}

std::vector<std::int64_t> FakeClock::setCalls() const {
  std::scoped_lock lock(mutex_);
  return setCalls_;
}

}  // namespace orlaven::test
