/*
 * Judges a file's age from its last write time and the system clock.
 */
#include "service/win32/end_marker_age.h"

#include <windows.h>

#include "service/panel_end_marker.h"

namespace orlaven::service {

bool endMarkerFresh(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A missing file counts as not fresh.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // The division drops the fraction: 25,000,000 ticks make 2 seconds.
  const long long ageSeconds =
      (ticks(now) - ticks(data.ftLastWriteTime)) / 10000000;  // 100 ns units
  return ageSeconds < kPanelEndMarkerLifeSeconds;
}

}  // namespace orlaven::service
