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
  joint_.reset();
  residualUs_ = 0;
  goodCycles_ = 0;
  failedInRow_ = 0;
}

void FrequencyEstimator::restartSpans() {
  references_ = {};
  residualUs_ = 0;
  if (!joint_) return;
  Joint& joint = *joint_;
  for (std::size_t i = 0; i < kSources; ++i) {
    joint.tracked[i] = false;
    joint.state[i] = 0;
    for (std::size_t j = 0; j < kStates; ++j) {
      joint.covariance[i][j] = 0;
      joint.covariance[j][i] = 0;
    }
  }
}

RateDecision FrequencyEstimator::cycleFailed() {
  if (++failedInRow_ < kForgetAfterFailedCycles) return {};
  const bool hadEstimate = frequencyPpm().has_value();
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

double FrequencyEstimator::phaseOf(const OffsetSample& sample) {
  return -static_cast<double>(sample.offsetUs) - sample.correctedUs;
}

void FrequencyEstimator::startJoint(std::size_t source, const Reference& current,
                                    double frequencyPpm, double variancePpm2, double spanUs) {
  joint_ = Joint{};
  Joint& joint = *joint_;
  joint.serverTimeUs = current.sample.serverTimeUs;
  joint.state[kFrequency] = frequencyPpm;
  joint.covariance[kFrequency][kFrequency] = variancePpm2;
  // The span's frequency is (phase now - phase then) / span: it shares the
  // current measurement's error, over the span in seconds.
  joint.state[source] = phaseOf(current.sample);
  joint.covariance[source][source] = current.noiseUs2;
  const double shared = current.noiseUs2 / (spanUs / 1e6);
  joint.covariance[source][kFrequency] = shared;
  joint.covariance[kFrequency][source] = shared;
  joint.tracked[source] = true;
  const std::size_t other = 1 - source;
  if (references_[other]) track(other, *references_[other]);
}

void FrequencyEstimator::predict(std::int64_t serverTimeUs) {
  Joint& joint = *joint_;
  const double d = static_cast<double>(serverTimeUs - joint.serverTimeUs) / 1e6;  // s
  if (!(d > 0.0)) return;
  joint.serverTimeUs = serverTimeUs;
  // Each tracked phase runs on at the frequency:
  //   phase += ppm x d (ppm x s = us)
  // P = F P F^T + Q, F adding d x frequency to each tracked phase; the
  // wander (a random walk of the frequency, q ppm^2/s) adds, for phases i, j
  // and the frequency f: q d^3 / 3 to (i, j), q d^2 / 2 to (i, f), q d to (f, f).
  auto& p = joint.covariance;
  std::array<double, kStates> coupling{};  // d for a tracked phase, else 0
  for (std::size_t i = 0; i < kSources; ++i) {
    if (!joint.tracked[i]) continue;
    coupling[i] = d;
    joint.state[i] += joint.state[kFrequency] * d;
  }
  // F P: row i gains coupling[i] x row f; then (F P) F^T: column j gains coupling[j] x column f.
  for (std::size_t i = 0; i < kSources; ++i)
    for (std::size_t j = 0; j < kStates; ++j) p[i][j] += coupling[i] * p[kFrequency][j];
  for (std::size_t j = 0; j < kSources; ++j)
    for (std::size_t i = 0; i < kStates; ++i) p[i][j] += coupling[j] * p[i][kFrequency];
  const double q = kWanderPpm2PerSecond;
  for (std::size_t i = 0; i < kSources; ++i) {
    if (!joint.tracked[i]) continue;
    for (std::size_t j = 0; j < kSources; ++j)
      if (joint.tracked[j]) p[i][j] += q * d * d * d / 3.0;
    p[i][kFrequency] += q * d * d / 2.0;
    p[kFrequency][i] += q * d * d / 2.0;
  }
  p[kFrequency][kFrequency] += q * d;
}

void FrequencyEstimator::track(std::size_t source, const Reference& measurement) {
  Joint& joint = *joint_;
  auto& p = joint.covariance;
  const double d = std::max(
      0.0, static_cast<double>(joint.serverTimeUs - measurement.sample.serverTimeUs) / 1e6);
  const double q = kWanderPpm2PerSecond;
  joint.state[source] = phaseOf(measurement.sample) + joint.state[kFrequency] * d;
  // phase = measured + frequency x d: it shares the frequency's error times d
  // with everything the frequency is correlated with. The wander over the
  // carry is taken as independent of the frequency's present error (the
  // frequency already holds it), which keeps the covariance a valid one.
  for (std::size_t j = 0; j < kStates; ++j) {
    p[source][j] = p[kFrequency][j] * d;
    p[j][source] = p[source][j];
  }
  p[source][source] =
      measurement.noiseUs2 + p[kFrequency][kFrequency] * d * d + q * d * d * d / 3.0;
  joint.tracked[source] = true;
}

void FrequencyEstimator::update(std::size_t source, const Reference& current) {
  Joint& joint = *joint_;
  auto& p = joint.covariance;
  const double measuredUs = phaseOf(current.sample);
  const double innovationUs = measuredUs - joint.state[source];
  const double total = p[source][source] + current.noiseUs2;
  std::array<double, kStates> gain{};
  for (std::size_t i = 0; i < kStates; ++i) gain[i] = p[i][source] / total;
  for (std::size_t i = 0; i < kStates; ++i) joint.state[i] += gain[i] * innovationUs;
  const std::array<double, kStates> row = p[source];
  for (std::size_t i = 0; i < kStates; ++i)
    for (std::size_t j = 0; j < kStates; ++j) p[i][j] -= gain[i] * row[j];
  residualUs_ = joint.state[source] - measuredUs;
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
    if (joint_) {
      // A server seen for the first time since the frequency was learned:
      // its phase joins the estimate from here.
      predict(sample.serverTimeUs);
      track(source, current);
    }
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
  const double explainedPpm = frequencyPpm().value_or(
      std::clamp(measuredPpm, -platform::kMaxRatePpm, platform::kMaxRatePpm));
  const double unexplainedUs = driftUs - explainedPpm * spanUs / 1e6;
  if (std::fabs(unexplainedUs) > static_cast<double>(kForgetStepUs)) {
    // The clock was wrong, not drifting: start again from this measurement,
    // the other server's reference included (it saw the old clock).
    const bool hadEstimate = frequencyPpm().has_value();
    reset();
    references_[source] = current;
    goodCycles_ = 1;
    return hadEstimate ? RateDecision{RateDecision::Action::Release, 0.0} : RateDecision{};
  }
  reference = current;

  // The span's frequency carries the noise of both ends over its length:
  //   variance ppm^2 = (noise then + noise now) / span^2 x 10^12
  const double measuredVariance = (previous.noiseUs2 + current.noiseUs2) / (spanUs * spanUs) * 1e12;
  if (!joint_) {
    startJoint(source, current, measuredPpm, measuredVariance, spanUs);
  } else {
    // A measured frequency far from the estimate, beyond what the noise and
    // the wander over the span explain, is a new machine state: the estimate
    // starts again from this span.
    const double aged = variancePpm2() + kWanderPpm2PerSecond * spanUs / 1e6;
    const double miss = measuredPpm - *frequencyPpm();
    const double sigma = std::sqrt(aged + measuredVariance);
    if (std::fabs(miss) > std::max(kJumpPpm, kJumpSigmas * sigma)) {
      startJoint(source, current, measuredPpm, measuredVariance, spanUs);
    } else {
      predict(sample.serverTimeUs);
      // A server whose phase was not held (the estimate started from the
      // other) joins from its previous measurement, then this one is weighed.
      if (!joint_->tracked[source]) track(source, previous);
      update(source, current);
    }
  }
  return {RateDecision::Action::Set, correctionFor(*frequencyPpm())};
}

}  // namespace orlaven
