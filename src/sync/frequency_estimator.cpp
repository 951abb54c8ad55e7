#include "sync/frequency_estimator.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace orlaven {

double correctionFor(double frequencyPpm) {
  return std::clamp(-frequencyPpm, -platform::kMaxRatePpm, platform::kMaxRatePpm);
}

void FrequencyEstimator::reset() {
  reference_.reset();
  frequencyPpm_.reset();
  goodCycles_ = 0;
  failedInRow_ = 0;
}

RateDecision FrequencyEstimator::cycleFailed() {
  if (++failedInRow_ < kForgetAfterFailedCycles) return {};
  const bool hadEstimate = frequencyPpm_.has_value();
  reset();
  if (!hadEstimate) return {};
  return {RateDecision::Action::Release, 0.0};
}

RateDecision FrequencyEstimator::addSample(const OffsetSample& sample, double appliedRatePpm) {
  failedInRow_ = 0;
  if (std::llabs(sample.stepUs) > kForgetStepUs) {
    // The clock was wrong, not drifting: start again from this set.
    const bool hadEstimate = frequencyPpm_.has_value();
    reset();
    reference_ = sample;
    goodCycles_ = 1;
    return hadEstimate ? RateDecision{RateDecision::Action::Release, 0.0} : RateDecision{};
  }
  ++goodCycles_;
  if (!reference_) {
    reference_ = sample;
    return {};
  }
  const OffsetSample previous = *reference_;
  reference_ = sample;
  const std::int64_t spanUs = sample.serverTimeUs - previous.serverTimeUs;
  if (spanUs < kShortestSpanUs) return {};

  // residual ppm = (error now - error left after the last set) / span x 1000000,
  // with error now = -offset (local minus server).
  const double gainedUs = static_cast<double>(-sample.offsetUs - previous.leftUs);
  const double residualPpm = gainedUs / static_cast<double>(spanUs) * 1e6;
  // The clock ran at its own error plus the correction in effect.
  const double measuredPpm = residualPpm - appliedRatePpm;

  if (!frequencyPpm_ || std::fabs(measuredPpm - *frequencyPpm_) > kJumpPpm) {
    frequencyPpm_ = measuredPpm;
  } else {
    const double weight =
        kGain * std::min(1.0, static_cast<double>(spanUs) / static_cast<double>(kFullWeightSpanUs));
    *frequencyPpm_ += weight * (measuredPpm - *frequencyPpm_);
  }
  return {RateDecision::Action::Set, correctionFor(*frequencyPpm_)};
}

}  // namespace orlaven
