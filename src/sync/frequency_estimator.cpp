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
  phases_ = {};
  residualUs_ = 0;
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

void FrequencyEstimator::trackPhase(std::size_t source, const Reference& current,
                                    std::optional<double> frequencyPpm, double variancePpm2) {
  // The phase measured: error - corrected, with error = -offset.
  const double measuredUs =
      -static_cast<double>(current.sample.offsetUs) - current.sample.correctedUs;
  std::optional<Phase>& phase = phases_[source];
  residualUs_ = 0;
  if (!phase || !frequencyPpm) {
    phase = Phase{measuredUs, current.noiseUs2, current.sample.serverTimeUs};
    return;
  }
  // The phase runs on at the frequency; its variance grows by the
  // frequency's over the span and by the wander's (a random walk of the
  // frequency, integrated: q x span^3 / 3):
  //   predicted us = phase us + ppm x span s
  //   variance us^2 = var + var(ppm) x span^2 + q x span^3 / 3
  const double spanS = static_cast<double>(current.sample.serverTimeUs - phase->serverTimeUs) / 1e6;
  const double predictedUs = phase->phaseUs + *frequencyPpm * spanS;
  const double predictedVariance = phase->varianceUs2 + variancePpm2 * spanS * spanS +
                                   kWanderPpm2PerSecond * spanS * spanS * spanS / 3.0;
  const double gain = predictedVariance / (predictedVariance + current.noiseUs2);
  const double judgedUs = predictedUs + gain * (measuredUs - predictedUs);
  phase = Phase{judgedUs, (1.0 - gain) * predictedVariance, current.sample.serverTimeUs};
  residualUs_ = judgedUs - measuredUs;
}

RateDecision FrequencyEstimator::addSample(const OffsetSample& sample) {
  failedInRow_ = 0;
  ++goodCycles_;
  const auto source = static_cast<std::size_t>(std::clamp(sample.source, 0, kSources - 1));
  const Reference current{sample, noiseOf(sample)};
  std::optional<Reference>& reference = references_[source];
  residualUs_ = 0;
  if (!reference) {
    reference = current;
    trackPhase(source, current, std::nullopt, 0);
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
    trackPhase(source, current, std::nullopt, 0);
    goodCycles_ = 1;
    return hadEstimate ? RateDecision{RateDecision::Action::Release, 0.0} : RateDecision{};
  }
  reference = current;

  // The span's frequency carries the noise of both ends over its length:
  //   variance ppm^2 = (noise then + noise now) / span^2 x 10^12
  const double measuredVariance = (previous.noiseUs2 + current.noiseUs2) / (spanUs * spanUs) * 1e12;
  trackPhase(source, current, frequencyPpm_, variancePpm2_);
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
      // The prediction came from the old frequency: only the measurement counts.
      trackPhase(source, current, std::nullopt, 0);
    } else {
      const double gain = aged / (aged + measuredVariance);
      *frequencyPpm_ += gain * miss;
      variancePpm2_ = (1.0 - gain) * aged;
    }
  }
  return {RateDecision::Action::Set, correctionFor(*frequencyPpm_)};
}

}  // namespace orlaven
