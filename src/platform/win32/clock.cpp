// The clock on Windows: the system time in UTC (GetSystemTimePreciseAsFileTime
// where the system has it, else GetSystemTimeAsFileTime), set with
// SetSystemTime; its rate steered through the system's time adjustment (see
// platform/time_adjustment.h); the C
// run-time's _localtime64_s only for display.
#include "platform/clock.h"

#include <windows.h>

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/calendar_tm.h"
#include "platform/time_adjustment.h"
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

// SeSystemtimePrivilege in the process token, enabled for one call and put
// back as it was. The setters of the adjustment fail with
// ERROR_PRIVILEGE_NOT_HELD while it is disabled; the system's pages ask to
// enable it right before the call and disable it after. AdjustTokenPrivileges
// succeeds without enabling anything when the token lacks the privilege
// (ERROR_NOT_ALL_ASSIGNED), so that is checked. Wine enforces no privilege.
class PrivilegeForOneCall {
 public:
  bool enable() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
      return false;
    token_ = token;
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &wanted.Privileges[0].Luid))
      return false;
    DWORD length = 0;
    previous_ = TOKEN_PRIVILEGES{};
    if (!AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof previous_, &previous_, &length))
      return false;
    changed_ = true;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  }

  // Puts back what enable() changed (nothing when the privilege was already
  // enabled: the previous state then lists no change).
  void restore() {
    if (token_ != nullptr && changed_ && previous_.PrivilegeCount > 0)
      AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
    if (token_ != nullptr) CloseHandle(token_);
    token_ = nullptr;
    changed_ = false;
  }

 private:
  HANDLE token_ = nullptr;
  TOKEN_PRIVILEGES previous_{};
  bool changed_ = false;
};

// The system's calls behind the time adjustment. At every clock interrupt the
// system adds `adjustment` units to the time of day, where `increment` units
// are the nominal tick. The DWORD pair counts in 100 ns; the precise pair
// reports and takes units of its own, so each pair's increment is read with
// its own getter and used only with its own setter. Wine 8 has no precise
// pair, and its SetSystemTimeAdjustment reports success while changing
// nothing: its getter then still reports the adjustment disabled, which
// TimeAdjustment takes as no adjustment.
AdjustmentCalls systemAdjustmentCalls(PrivilegeForOneCall& privilege) {
  const auto getPrecise = kernelFunction<GetAdjustmentPrecise>("GetSystemTimeAdjustmentPrecise");
  const auto setPrecise = kernelFunction<SetAdjustmentPrecise>("SetSystemTimeAdjustmentPrecise");
  const bool precise = getPrecise != nullptr && setPrecise != nullptr;
  AdjustmentCalls calls;
  calls.enablePrivilege = [&privilege] { return privilege.enable(); };
  calls.restorePrivilege = [&privilege] { privilege.restore(); };
  calls.read = [precise, getPrecise]() -> std::optional<AdjustmentReading> {
    BOOL disabled = TRUE;
    if (precise) {
      DWORD64 adjustment = 0, increment = 0;
      if (!getPrecise(&adjustment, &increment, &disabled)) return std::nullopt;
      return AdjustmentReading{adjustment, increment, disabled != FALSE};
    }
    DWORD adjustment = 0, increment = 0;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return std::nullopt;
    return AdjustmentReading{adjustment, increment, disabled != FALSE};
  };
  calls.write = [precise, setPrecise](std::uint64_t adjustment, bool disable) {
    const BOOL off = disable ? TRUE : FALSE;
    if (precise) return setPrecise(disable ? 0 : adjustment, off) != FALSE;
    if (adjustment > 0xFFFFFFFFu) return false;
    return SetSystemTimeAdjustment(disable ? 0 : static_cast<DWORD>(adjustment), off) != FALSE;
  };
  return calls;
}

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

  bool rateRefused() const override {
    std::scoped_lock lock(adjustmentLock_);
    return adjustment_.refused();
  }

  bool clearForeignRate() override {
    std::scoped_lock lock(adjustmentLock_);
    return adjustment_.clearForeign();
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
  mutable std::mutex adjustmentLock_;  // the worker steers; the program's end releases
  PrivilegeForOneCall privilege_;      // used under adjustmentLock_ only
  TimeAdjustment adjustment_{systemAdjustmentCalls(privilege_)};
};

}  // namespace

Clock& systemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace orlaven::platform
