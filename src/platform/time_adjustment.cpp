#include "platform/time_adjustment.h"

#include <cmath>

namespace orlaven::platform {

bool TimeAdjustment::write(std::uint64_t adjustment, bool disable) {
  const bool enabled = calls_.enablePrivilege();
  const bool done = enabled && calls_.write(adjustment, disable);
  calls_.restorePrivilege();
  if (!done) refused_ = true;
  return done;
}

std::uint64_t TimeAdjustment::nominalIncrement() {
  if (increment_ != 0) return increment_;
  if (const std::optional<AdjustmentReading> reading = calls_.read())
    increment_ = reading->increment;
  return increment_;
}

std::optional<double> TimeAdjustment::set(double ratePpm) {
  const std::uint64_t increment = nominalIncrement();
  if (increment == 0) return std::nullopt;
  const double scaled = static_cast<double>(increment) * (1.0 + ratePpm / 1e6);
  if (!(scaled >= 1.0)) return std::nullopt;
  const auto adjustment = static_cast<std::uint64_t>(std::llround(scaled));
  if (!write(adjustment, false)) return std::nullopt;
  // The system's own reading says whether the adjustment took.
  const std::optional<AdjustmentReading> now = calls_.read();
  if (!now || now->disabled || now->adjustment != adjustment) {
    // Reported as made, not in effect: nothing of ours may stay behind it.
    write(0, true);
    steering_ = false;
    return std::nullopt;
  }
  steering_ = true;
  // applied ppm = (adjustment / increment - 1) x 1000000
  return (static_cast<double>(adjustment) / static_cast<double>(increment) - 1.0) * 1e6;
}

bool TimeAdjustment::release() {
  if (!steering_) return true;
  if (!write(0, true)) return false;
  steering_ = false;
  return true;
}

bool TimeAdjustment::clearForeign() {
  if (steering_) return false;
  const std::optional<AdjustmentReading> reading = calls_.read();
  if (!reading || reading->disabled) return false;
  return write(0, true);
}

}  // namespace orlaven::platform
