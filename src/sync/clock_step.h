// The time a cycle sets the clock to.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace orlaven {

// newTime, UTC milliseconds =
//   round((now + D/2 + correctionSeconds x 1000000) / 1000)
// with now the clock read just before setting (UTC us) and D/2 the measured
// offset in microseconds (server minus local), not truncated: the clock lands
// on the server's time to the millisecond, moved by the correction setting.
constexpr std::int64_t newTimeMilliseconds(std::int64_t nowUs, std::int64_t offsetUs,
                                           std::int32_t correctionSeconds) {
  const std::int64_t target = nowUs + offsetUs + std::int64_t{correctionSeconds} * 1000000;
  return platform::floorDiv(target + 500, 1000);
}

}  // namespace orlaven
