// The clock on Windows: the system time in UTC (GetSystemTimePreciseAsFileTime
// where the system has it, else GetSystemTimeAsFileTime), set with
// SetSystemTime; its rate steered through the system's time adjustment; the C
// run-time's _localtime64_s only for display.
#include "platform/clock.h"

#include <windows.h>

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/calendar_tm.h"
#include "platform/win32/system_library.h"

namespace orlaven::platform {
namespace {

// FILETIME counts 100 ns since 1601-01-01 00:00 UTC; 1601 to 1970 is
// 11644473600 s = 116444736000000000 such ticks.
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;

using ReadFileTime = VOID(WINAPI*)(LPFILETIME);

// Windows 8 and later have the precise reader; Windows 7 does not.
ReadFileTime bestReader() {
  const auto precise =
      functionIn<ReadFileTime>(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
  return precise != nullptr ? precise : &GetSystemTimeAsFileTime;
}

using GetAdjustmentPrecise = BOOL(WINAPI*)(PDWORD64, PDWORD64, PBOOL);
using SetAdjustmentPrecise = BOOL(WINAPI*)(DWORD64, BOOL);

// The precise pair of the time adjustment, Windows 10 and later; nothing on an
// older system or under a Wine that lacks it, and then the DWORD pair is used.
template <typename Function>
Function kernelFunction(const char* name) {
  for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
    if (const auto found = functionIn<Function>(GetModuleHandleW(module), name)) return found;
  }
  return nullptr;
}

// The system's time adjustment: at every clock interrupt it adds `adjustment`
// units to the time of day, where `increment` units are the nominal tick. The
// DWORD pair counts in 100 ns; the precise pair reports and takes units of its
// own, so each pair's increment is read with its own getter and used only with
// its own setter. On Windows both setters need SeSystemtimePrivilege enabled in
// the token (start-up enables it; the service holds it as a required
// privilege) and fail with ERROR_PRIVILEGE_NOT_HELD otherwise; Wine enforces no
// privilege and may refuse the call altogether (then nothing is steered).
class TimeAdjustment {
 public:
  // adjustment = round(increment x (1 + ppm / 1000000))
  // applied ppm = (adjustment / increment - 1) x 1000000
  std::optional<double> set(double ratePpm) {
    const std::uint64_t increment = nominalIncrement();
    if (increment == 0) return std::nullopt;
    const double scaled = static_cast<double>(increment) * (1.0 + ratePpm / 1e6);
    const auto adjustment = static_cast<std::uint64_t>(std::llround(scaled));
    const bool applied =
        setPrecise_ ? setPrecise_(adjustment, FALSE) != FALSE
                    : (adjustment <= 0xFFFFFFFFu &&
                       SetSystemTimeAdjustment(static_cast<DWORD>(adjustment), FALSE) != FALSE);
    if (!applied) return std::nullopt;
    steering_ = true;
    return (static_cast<double>(adjustment) / static_cast<double>(increment) - 1.0) * 1e6;
  }

  // Disabling the adjustment hands the rate back to the system's own
  // mechanism (and to the Windows Time service, if it runs).
  bool release() {
    if (!steering_) return true;
    const bool done =
        setPrecise_ ? setPrecise_(0, TRUE) != FALSE : SetSystemTimeAdjustment(0, TRUE) != FALSE;
    if (done) steering_ = false;
    return done;
  }

 private:
  // The nominal tick in the pair's units, read once; 0 when it cannot be had.
  std::uint64_t nominalIncrement() {
    if (increment_ != 0) return increment_;
    BOOL disabled = TRUE;
    if (getPrecise_ && setPrecise_) {
      DWORD64 adjustment = 0, increment = 0;
      if (getPrecise_(&adjustment, &increment, &disabled)) increment_ = increment;
    } else {
      DWORD adjustment = 0, increment = 0;
      if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) increment_ = increment;
    }
    return increment_;
  }

  GetAdjustmentPrecise getPrecise_ =
      kernelFunction<GetAdjustmentPrecise>("GetSystemTimeAdjustmentPrecise");
  SetAdjustmentPrecise setPrecise_ =
      kernelFunction<SetAdjustmentPrecise>("SetSystemTimeAdjustmentPrecise");
  std::uint64_t increment_ = 0;
  bool steering_ = false;  // an adjustment of ours is in effect
};

class Win32Clock final : public Clock {
 public:
  std::int64_t readUtcMicroseconds() override {
    FILETIME ft{};
    reader_(&ft);
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // us since 1970 = (ticks - ticks to 1970) / 10, toward minus infinity
    return floorDiv(ticks - kTicksTo1970, 10);
  }

  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override {
    if (utcMilliseconds < 0) return false;
    // ticks = ms x 10000 + ticks to 1970
    const auto ticks = static_cast<std::uint64_t>(utcMilliseconds * 10000 + kTicksTo1970);
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st)) return false;
    return SetSystemTime(&st) != FALSE;
  }

  std::optional<double> setRatePpm(double ratePpm) override {
    std::scoped_lock lock(adjustmentLock_);
    return adjustment_.set(ratePpm);
  }

  bool releaseRate() override {
    std::scoped_lock lock(adjustmentLock_);
    return adjustment_.release();
  }

  // The thread-safe form of _localtime64: the worker and the user-interface
  // thread both convert. It answers with an error before 1970 and past 3000.
  std::optional<CalendarTime> utcToLocal(std::int64_t seconds) override {
    if (seconds < 0) return std::nullopt;
    const __time64_t t = seconds;
    std::tm tm{};
    if (_localtime64_s(&tm, &t) != 0) return std::nullopt;
    return fromTm(tm, 0);
  }

 private:
  ReadFileTime reader_ = bestReader();
  std::mutex adjustmentLock_;  // the worker steers; the program's end releases
  TimeAdjustment adjustment_;
};

}  // namespace

Clock& systemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace orlaven::platform
