#include "sync/rate_duty_cycle.h"

#include <cmath>

namespace orlaven {

namespace {

// A wanted rate this close (ppm) to the applied one needs no switching.
constexpr double kExactPpm = 1e-6;
// Probes for the neighbouring applicable rate; the request doubles its
// distance each time, so 40 reach any step from kExactPpm on.
constexpr int kProbes = 40;

// The applicable rate next to `outsidePpm` (past the clamp) towards zero,
// applied; nothing when the clock refuses or applies none inside the clamp.
std::optional<double> innerNeighbour(double outsidePpm, platform::Clock& clock) {
  const double inward = outsidePpm > 0 ? -1.0 : 1.0;
  double distance = std::fabs(outsidePpm) - platform::kMaxRatePpm;
  for (int i = 0; i < kProbes && distance < 2.0 * platform::kMaxRatePpm; ++i, distance *= 2.0) {
    const std::optional<double> applied = clock.setRatePpm(outsidePpm + inward * distance);
    if (!applied) return std::nullopt;
    if (std::fabs(*applied) <= platform::kMaxRatePpm) return applied;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> RateDutyCycle::start(double wantedPpm, std::int64_t nowUs,
                                           platform::Clock& clock) {
  switching_ = false;
  std::optional<double> nearest = clock.setRatePpm(wantedPpm);
  if (!nearest) return std::nullopt;
  if (std::fabs(*nearest) > platform::kMaxRatePpm) {
    // The platform's step carried the rate past the clamp: the applicable
    // rate next to it on the inside is the most there is.
    nearest = innerNeighbour(*nearest, clock);
    if (!nearest) return std::nullopt;
    return nearest;
  }
  const double gap = wantedPpm - *nearest;
  if (std::fabs(gap) < kExactPpm) return nearest;
  // The applicable rate on the other side of the wanted one: the request
  // moves away from the nearest until the clock applies something else, which
  // (rounded or truncated) is the next step, since the distance at most
  // doubles past half a step.
  const double direction = gap > 0 ? 1.0 : -1.0;
  std::optional<double> other;
  double distance = 2.0 * std::fabs(gap);
  for (int i = 0; i < kProbes && !other; ++i, distance *= 2.0) {
    const double request = *nearest + direction * distance;
    if (std::fabs(request) > platform::kMaxRatePpm) break;
    const std::optional<double> applied = clock.setRatePpm(request);
    if (!applied) break;
    if (std::fabs(*applied - *nearest) >= kExactPpm) other = applied;
  }
  if (!other || (*other - wantedPpm) * direction < 0 || std::fabs(*other) > platform::kMaxRatePpm) {
    // No neighbour beyond the wanted rate: the nearest is the best there is.
    if (!clock.setRatePpm(*nearest)) return std::nullopt;
    return nearest;
  }
  lowPpm_ = std::fmin(*nearest, *other);
  highPpm_ = std::fmax(*nearest, *other);
  highShare_ = (wantedPpm - lowPpm_) / (highPpm_ - lowPpm_);
  if (!clock.setRatePpm(lowPpm_)) return std::nullopt;
  periodStartUs_ = nowUs;
  inHigh_ = false;
  switching_ = true;
  return wantedPpm;
}

std::optional<std::int64_t> RateDutyCycle::nextSwitchUs() const {
  if (!switching_) return std::nullopt;
  if (inHigh_) return periodStartUs_ + kPeriodUs;
  // low phase = (1 - s) x P
  return periodStartUs_ + std::llround((1.0 - highShare_) * static_cast<double>(kPeriodUs));
}

void RateDutyCycle::switchIfDue(std::int64_t nowUs, platform::Clock& clock) {
  const std::optional<std::int64_t> due = nextSwitchUs();
  if (!due || nowUs < *due) return;
  if (inHigh_) {
    // A late wake shortens nothing: the next period starts where this one was
    // due to end, so the average holds.
    periodStartUs_ += kPeriodUs;
    if (periodStartUs_ + kPeriodUs <= nowUs) periodStartUs_ = nowUs;
  }
  inHigh_ = !inHigh_;
  if (!clock.setRatePpm(inHigh_ ? highPpm_ : lowPpm_)) switching_ = false;
}

}  // namespace orlaven
