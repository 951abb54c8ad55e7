#include "platform/clock.h"

namespace orlaven::platform {

CalendarTime Clock::readLocal() {
  const std::int64_t us = readUtcMicroseconds();
  std::optional<CalendarTime> local = utcToLocal(floorDiv(us, 1000000));
  if (!local) return CalendarTime{};
  // The sub-second part of the reading: 0 to 999 ms whatever the sign of us.
  local->millisecond = static_cast<int>(floorDiv(us, 1000) - floorDiv(us, 1000000) * 1000);
  return *local;
}

std::optional<double> Clock::setRatePpm(double) {
  return std::nullopt;
}

bool Clock::releaseRate() {
  return true;
}

}  // namespace orlaven::platform
