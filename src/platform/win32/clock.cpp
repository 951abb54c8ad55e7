// The clock on Windows: the system time in UTC (GetSystemTimePreciseAsFileTime
// where the system has it, else GetSystemTimeAsFileTime), set with
// SetSystemTime; the C run-time's _localtime64_s only for display.
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

#include "platform/calendar_tm.h"

namespace orlaven::platform {
namespace {

// FILETIME counts 100 ns since 1601-01-01 00:00 UTC; 1601 to 1970 is
// 11644473600 s = 116444736000000000 such ticks.
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;

using ReadFileTime = VOID(WINAPI*)(LPFILETIME);

// Windows 8 and later have the precise reader; Windows 7 does not.
ReadFileTime bestReader() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC precise =
      kernel ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
  if (precise == nullptr) return &GetSystemTimeAsFileTime;
  // Through void(*)(): the one function-pointer cast that carries no signature.
  return reinterpret_cast<ReadFileTime>(reinterpret_cast<void (*)()>(precise));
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
};

}  // namespace

Clock& systemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace orlaven::platform
