// How fast or slow the local clock runs, learned from the offsets that good
// cycles measure, and the rate correction that follows.
//
// Every correction of ours (a step, a slew, a rate) is counted in a ledger:
// `correctedUs` is how far, in total, they have moved the clock. Between two
// measurements of the same server the clock's own drift is what the ledger
// does not explain:
//
//   frequency ppm = (error now - error then - (corrected now - corrected then))
//                   / span x 1000000
//
// where an error is local clock minus that server (the negative of the
// offset) and the span is the server's time between the two. Each server is
// compared only with itself: a gap between the two servers is never taken for
// drift. The first span starts the estimate; from then on a Kalman filter
// holds the frequency with each server's phase, and weighs every measurement
// against what it predicted by the noise the measurement carries (what its
// round trip can hide), so that a short, noisy span teaches little and a
// long, quiet one a lot. The correction to set is the negative of the
// estimate, clamped to +-kMaxRatePpm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orlaven {

// What one good cycle measured.
struct OffsetSample {
  int source = 0;                 // which server answered (0 primary, 1 backup)
  std::int64_t serverTimeUs = 0;  // the server's time at the measurement, UTC microseconds
  std::int64_t offsetUs = 0;      // server minus local clock, us; positive: the clock was behind
  double correctedUs = 0;         // the ledger at the measurement: what our corrections have
                                  // moved the clock by in total, us (before this cycle's own)
  std::int64_t delayUs = 0;       // the exchange's round trip, us
};

// What to do with the clock's rate after a cycle.
struct RateDecision {
  enum class Action {
    Keep,     // leave the rate as it is (still learning, or a span too short to judge)
    Set,      // set ratePpm
    Release,  // hand the rate back to the system: the estimate was forgotten
  };
  Action action = Action::Keep;
  double ratePpm = 0.0;  // with Set: the correction, ppm, positive makes the clock run faster
};

class FrequencyEstimator {
 public:
  // A change of the clock by more than this (either way) that our corrections
  // and the learned rate do not explain means the clock was wrong (set by
  // someone, or a resume), not slow: the estimate is forgotten, and this
  // measurement is the new reference. Microseconds.
  static constexpr std::int64_t kForgetStepUs = 1000000;
  // Failed cycles in a row after which the estimate is forgotten.
  static constexpr int kForgetAfterFailedCycles = 3;
  // Spans shorter than this teach nothing (a manual cycle right after an
  // automatic one). Below a minute on purpose: the cycles of a one-minute
  // interval start 60 s apart, but a cycle that waited for a silent primary
  // measures seconds later than one that did not. Microseconds.
  static constexpr std::int64_t kShortestSpanUs = 50 * 1000000LL;
  // How far the clock's frequency wanders on its own (temperature), as a
  // variance growing with time: ppm^2 per second (about 0.3 ppm per hour).
  static constexpr double kWanderPpm2PerSecond = 3e-5;
  // The least noise of one measurement, us: the reading's and the server's
  // own resolution.
  static constexpr double kLeastNoiseUs = 20.0;
  // A measured frequency further from the estimate than this (ppm), and well
  // beyond what the noise explains, is a change (a new machine state): the
  // estimate jumps to it.
  static constexpr double kJumpPpm = 20.0;
  static constexpr double kJumpSigmas = 5.0;

  // One good cycle. The first measurement of each server, and the first after
  // a forgetting, only records the reference.
  RateDecision addSample(const OffsetSample& sample);

  // One failed cycle: the clock was not set. The references stay (the ledger
  // keeps counting), until kForgetAfterFailedCycles in a row forget them.
  RateDecision cycleFailed();

  // Forgets everything: the next good cycle starts learning again.
  void reset();

  // After the machine slept (the clock kept meanwhile by another oscillator,
  // read back at the wake with a coarse resolution), or someone else set the
  // clock: what it did across that is not its frequency. No span reaches
  // across: each server's next measurement is a new reference, and the
  // learned frequency stays.
  void restartSpans();

  // The clock's own frequency error, ppm, positive = it runs fast; nothing
  // before two good cycles of one server.
  std::optional<double> frequencyPpm() const {
    if (!joint_) return std::nullopt;
    return joint_->state[kFrequency];
  }
  // The variance of that estimate, ppm^2.
  double variancePpm2() const { return joint_ ? joint_->covariance[kFrequency][kFrequency] : 0.0; }
  // Good cycles since the last forgetting.
  int goodCycles() const { return goodCycles_; }
  // A measurement of that server (0 primary, 1 backup) is held, that the
  // next one's span will start from.
  bool holdsReference(int source) const {
    return source >= 0 && source < kSources && references_[static_cast<std::size_t>(source)];
  }
  // After the last good cycle: how far the clock's error then (local minus
  // that server, us) is judged to have been from the one measured, the
  // measurement weighed against what the joint estimate predicted of it.
  // Positive: the clock was further ahead than measured, so a correction
  // onto the measured time leaves it that far ahead. 0 while nothing
  // predicts (no frequency learned, or the first measurement of that server
  // since a forgetting).
  double residualUs() const { return residualUs_; }

  static constexpr int kSources = 2;

 private:
  struct Reference {
    OffsetSample sample;
    double noiseUs2 = 0;  // the variance of its error, us^2
  };
  // The noise of one measurement's error, us^2: what an uneven path can hide
  // within the round trip. A busy network shows in longer round trips.
  static double noiseOf(const OffsetSample& sample);

  // Once a frequency is learned, one Kalman filter holds it together with
  // each server's phase: the clock's error against that server without our
  // corrections (error - corrected, us), all at one server time. The two
  // phases run on at the one frequency and share its wander; a server's
  // measurement corrects its own phase directly, and the frequency and the
  // other phase through what they share.
  static constexpr std::size_t kFrequency = kSources;  // the frequency's index in the state
  static constexpr std::size_t kStates = kSources + 1;
  struct Joint {
    std::array<double, kStates> state{};  // phases us, frequency ppm
    std::array<std::array<double, kStates>, kStates> covariance{};
    std::array<bool, kSources> tracked{};  // a phase of that server is held
    std::int64_t serverTimeUs = 0;
  };
  // The phase a measurement gives: error - corrected, with error = -offset.
  static double phaseOf(const OffsetSample& sample);
  // Starts the joint estimate from a first span of `source`: its frequency
  // and variance, the current measurement as that server's phase; the other
  // server's phase follows from its last measurement, if any.
  void startJoint(std::size_t source, const Reference& current, double frequencyPpm,
                  double variancePpm2, double spanUs);
  // Runs the joint estimate on to `serverTimeUs`.
  void predict(std::int64_t serverTimeUs);
  // Takes a server's phase into the joint estimate from one of its
  // measurements (at or before the joint's time): what it measured run on at
  // the frequency, with the uncertainty that adds.
  void track(std::size_t source, const Reference& measurement);
  // Weighs a measurement of `source` against the joint prediction; sets residualUs_.
  void update(std::size_t source, const Reference& current);

  std::array<std::optional<Reference>, kSources> references_;  // the last good cycle of each
  std::optional<Joint> joint_;
  double residualUs_ = 0;  // us, see residualUs()
  int goodCycles_ = 0;
  int failedInRow_ = 0;
};

// The correction that cancels a frequency error of `frequencyPpm` (ppm,
// positive = runs fast), clamped to +-kMaxRatePpm: positive = run faster.
double correctionFor(double frequencyPpm);

}  // namespace orlaven
