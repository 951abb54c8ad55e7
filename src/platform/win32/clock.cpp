// The local calendar clock on Windows: GetLocalTime and SetLocalTime, and the
// C run-time's 64-bit conversions between calendar time and seconds since 1970.
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

#include "platform/calendar_tm.h"

namespace orlaven::platform {
namespace {

class Win32Clock final : public Clock {
 public:
  CalendarTime readLocal() override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    CalendarTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    t.dayOfWeek = st.wDayOfWeek;
    return t;
  }

  // _mktime64 answers -1 for anything before 1970 and past its range (year 3000).
  std::optional<std::int64_t> localToEpoch(const CalendarTime& local) override {
    std::tm tm = toTm(local);
    const __time64_t seconds = _mktime64(&tm);
    if (seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
  }

  std::int64_t nowSeconds() override { return static_cast<std::int64_t>(_time64(nullptr)); }

  // The thread-safe form of _localtime64: the worker and the user-interface
  // thread both convert.
  std::optional<CalendarTime> epochToLocal(std::int64_t seconds) override {
    if (seconds < 0) return std::nullopt;
    const __time64_t t = seconds;
    std::tm tm{};
    if (_localtime64_s(&tm, &t) != 0) return std::nullopt;
    return fromTm(tm, 0);
  }

  bool setLocal(const CalendarTime& local) override {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(local.year);
    st.wMonth = static_cast<WORD>(local.month);
    st.wDayOfWeek = static_cast<WORD>(local.dayOfWeek);
    st.wDay = static_cast<WORD>(local.day);
    st.wHour = static_cast<WORD>(local.hour);
    st.wMinute = static_cast<WORD>(local.minute);
    st.wSecond = static_cast<WORD>(local.second);
    st.wMilliseconds = static_cast<WORD>(local.millisecond);
    return SetLocalTime(&st) != FALSE;
  }
};

}  // namespace

Clock& systemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace orlaven::platform
