#include "sync/frequency_estimator.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace orlaven {

double correctionFor(double frequencyPpm) {
  return std::clamp(-frequencyPpm, -platform::kMaxRatePpm, platform::kMaxRatePpm);
}

void FrequencyEstimator::reset() {
  references_ = {};
  frequencyPpm_.reset();
  variancePpm2_ = 0;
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

double FrequencyEstimator::noiseOf(const OffsetSample& sample) {
  // An uneven path hides up to half the round trip in the offset; spread
  // evenly over that, its variance is (delay / 2)^2 / 3.
  const double half = static_cast<double>(std::max<std::int64_t>(sample.delayUs, 0)) / 2.0;
  return std::max(kLeastNoiseUs * kLeastNoiseUs, half * half / 3.0);
}

RateDecision FrequencyEstimator::addSample(const OffsetSample& sample) {
  failedInRow_ = 0;
  ++goodCycles_;
  const auto source = static_cast<std::size_t>(std::clamp(sample.source, 0, kSources - 1));
  const Reference current{sample, noiseOf(sample)};
  std::optional<Reference>& reference = references_[source];
  if (!reference) {
    reference = current;
    return {};
  }
  const Reference previous = *reference;
  const double spanUs = static_cast<double>(sample.serverTimeUs - previous.sample.serverTimeUs);
  if (spanUs < static_cast<double>(kShortestSpanUs)) {
    // Too short to judge; the older reference stays, so that the next span
    // is long enough.
    return {};
  }
  // drift us = (error now - error then) - (corrected now - corrected then),
  // with error = -offset (local minus server).
  const double driftUs = static_cast<double>(previous.sample.offsetUs - sample.offsetUs) -
                         (sample.correctedUs - previous.sample.correctedUs);
  const double measuredPpm = driftUs / spanUs * 1e6;
  // What the estimate does not explain: a change of the clock, not drift.
  const double explainedPpm = frequencyPpm_.value_or(
      std::clamp(measuredPpm, -platform::kMaxRatePpm, platform::kMaxRatePpm));
  const double unexplainedUs = driftUs - explainedPpm * spanUs / 1e6;
  if (std::fabs(unexplainedUs) > static_cast<double>(kForgetStepUs)) {
    // The clock was wrong, not drifting: start again from this measurement,
    // the other server's reference included (it saw the old clock).
    const bool hadEstimate = frequencyPpm_.has_value();
    reset();
    references_[source] = current;
    goodCycles_ = 1;
    return hadEstimate ? RateDecision{RateDecision::Action::Release, 0.0} : RateDecision{};
  }
  reference = current;

  // The span's frequency carries the noise of both ends over its length:
  //   variance ppm^2 = (noise then + noise now) / span^2 x 10^12
  const double measuredVariance = (previous.noiseUs2 + current.noiseUs2) / (spanUs * spanUs) * 1e12;
  if (!frequencyPpm_) {
    frequencyPpm_ = measuredPpm;
    variancePpm2_ = measuredVariance;
  } else {
    // The estimate ages by the wander over the span, then takes the new
    // frequency in proportion to how much less noisy it is than the estimate.
    const double aged = variancePpm2_ + kWanderPpm2PerSecond * spanUs / 1e6;
    const double miss = measuredPpm - *frequencyPpm_;
    const double sigma = std::sqrt(aged + measuredVariance);
    if (std::fabs(miss) > std::max(kJumpPpm, kJumpSigmas * sigma)) {
      frequencyPpm_ = measuredPpm;
      variancePpm2_ = measuredVariance;
    } else {
      const double gain = aged / (aged + measuredVariance);
      *frequencyPpm_ += gain * miss;
      variancePpm2_ = (1.0 - gain) * aged;
    }
  }
  return {RateDecision::Action::Set, correctionFor(*frequencyPpm_)};
}

}  // namespace orlaven
