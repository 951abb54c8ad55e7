// Rate steering for the synchronisation cycle: the frequency estimator fed by
// every cycle, the clock's rate set or handed back as it decides, and small
// corrections slewed (an extra rate for a while) instead of stepped. Nothing
// here writes a line: a platform that cannot steer goes on stepping as before.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "config/settings.h"
#include "platform/clock.h"
#include "sync/frequency_estimator.h"
#include "sync/rate_duty_cycle.h"

namespace orlaven {

// What one good exchange measured, and what a step would set.
struct Measured {
  ServerRole role = ServerRole::Primary;  // which server answered
  std::int64_t nowUs = 0;                 // the clock read just before the set, UTC us
  std::int64_t offsetUs = 0;              // server minus local, us
  std::int64_t delayUs = 0;               // the exchange's round trip, us
  std::int64_t correctionUs = 0;          // the correction setting, us (target = server + it)
  std::int64_t newTimeMs = 0;             // the time a step sets, UTC ms
};

// The largest correction that is slewed rather than stepped, us, either way,
// beyond what a drift within the clamp explains while no rate is learned yet:
// the step threshold of long-running NTP daemons. At the clamp, with a
// learned rate of up to 100 ppm, it is slewed within 320 s, well inside any
// interval of 10 minutes or more; a larger error is better ended at once.
constexpr std::int64_t kSlewLimitUs = 128'000;
// The share of the interval a slew may take: it must end before the next
// cycle measures.
constexpr double kSlewShareOfInterval = 0.75;
// What a slew asks of the platform in all (learned rate plus slew) stays this
// far inside the clamp, ppm, so that the platform's rounding (half a step of
// 6.4 ppm for the DWORD adjustment) cannot carry it past.
constexpr double kSlewMarginPpm = 10.0;
// A judged correction smaller than this is not slewed (the learned rate goes
// on): below the reading's resolution, us.
constexpr double kLeastSlewUs = 1.0;

class RateSteering {
 public:
  // `otherServiceSyncing` tells whether the system's own time service steers
  // the clock (by default platform::otherTimeServiceSyncing).
  // `monotonicUs` reads the time that the duty cycle's switches and the
  // slews' ends are planned on, microseconds (by default
  // std::chrono::steady_clock's).
  RateSteering();
  explicit RateSteering(std::function<bool()> otherServiceSyncing);
  RateSteering(std::function<bool()> otherServiceSyncing,
               std::function<std::int64_t()> monotonicUs);

  // Worker, before every cycle: forgets the estimate (and hands the rate back)
  // when the servers or the interval changed since the last cycle, or while
  // the other time service synchronises; ends a slew still running (what it
  // did is counted); while no rate of ours is in effect and that service does
  // not synchronise, hands back an adjustment someone else left. False when
  // steering is off for this cycle because of that service.
  bool cycleStarting(const Settings& settings, platform::Clock& clock);

  // Worker, with a good exchange in hand and before anything is set: enters
  // the measurement, and when the correction (offset plus the correction
  // setting) is small, this is not the first synchronisation, the other time
  // service is not steering, the slew fits before the next cycle within the
  // clamp and the platform takes the rate, slews it and returns true (the
  // caller sets nothing). Otherwise false: the caller steps, and calls
  // clockSet when the clock was set.
  bool slew(const Measured& measured, platform::Clock& clock);

  // Worker, right after a cycle stepped the clock to measured.newTimeMs.
  void clockSet(const Measured& measured, platform::Clock& clock);

  // Worker, after a cycle: true once a run, the first time the clock says the
  // system refused a rate adjustment (the caller logs it; the cycles step).
  bool refusalToReport(const platform::Clock& clock);

  // Worker, after a cycle that set nothing.
  void cycleFailed(platform::Clock& clock);

  // Any thread, when the machine has woken or someone else has set the
  // clock: what the clock did across that is not its frequency, so the
  // estimator's spans start again from the next measurements (the learned
  // rate stays).
  void clockDisturbed();

  // The engine's end (exit, logoff, shutdown): forgets the estimate and hands
  // the rate back to the system, for good: no rate of ours is set afterwards,
  // whatever the worker still does.
  void release(platform::Clock& clock);

  // Worker, whenever it wakes: makes the duty cycle's switch, or ends the
  // slew, that is due. Returns when the next is due (monotonic microseconds,
  // on the clock given at construction); nothing while no switching runs and
  // no slew, so that the idle worker sleeps until woken.
  std::optional<std::int64_t> switchDue(platform::Clock& clock);

  // The learned correction in effect, ppm, positive = faster (a slew's extra
  // rate not included); 0 when none is.
  double ratePpm() const;
  // A slew runs: its extra rate is in effect.
  bool slewing() const;
  const FrequencyEstimator& estimator() const { return estimator_; }

  // What our corrections have moved the clock by, in total: every step, and
  // every rate in effect integrated over the monotonic time. Us.
  class Ledger {
   public:
    void rateFrom(double ratePpm, std::int64_t monotonicUs);
    void stepped(double us) { phaseUs_ += us; }
    double at(std::int64_t monotonicUs) const;

   private:
    double phaseUs_ = 0;
    double ratePpm_ = 0;
    std::int64_t sinceUs_ = 0;
  };

 private:
  // Enters a measurement; the learned rate it gives is applied by the caller.
  void feed(const Measured& measured);
  void apply(const RateDecision& decision, platform::Clock& clock);
  void releaseLocked(platform::Clock& clock);
  void forgetLocked(platform::Clock& clock);
  // Ends a slew: the learned rate again (through the duty cycle), or the
  // system's own when there is none.
  void endSlewLocked(platform::Clock& clock);
  void startBaseLocked(platform::Clock& clock);

  struct Key {
    Ipv4Address primary;
    Ipv4Address backup;
    std::uint32_t intervalMinutes = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  std::function<bool()> otherServiceSyncing_;
  std::function<std::int64_t()> monotonicUs_;
  mutable std::mutex mutex_;  // the worker steers; the program's end releases
  FrequencyEstimator estimator_;
  RateDutyCycle duty_;  // holds a rate between two applicable ones
  Ledger ledger_;
  std::optional<Key> lastKey_;
  std::uint32_t intervalSeconds_ = 0;
  std::optional<double> wantedPpm_;  // the learned correction, ppm; none: the system's rate
  double appliedPpm_ = 0.0;          // the learned correction in effect, ppm, positive = faster
  std::optional<std::int64_t> slewEndUs_;  // a slew runs until then, monotonic us
  bool steering_ = false;                  // a rate of ours may be in effect
  bool paused_ = false;           // the other time service synchronises: no steering this cycle
  bool synchronised_ = false;     // a good cycle has set the clock since the start
  bool refusalReported_ = false;  // the system's refusal was handed to the log
  bool ended_ = false;            // released for good: no rate of ours any more
  std::optional<std::int64_t> lastServerTimeUs_;  // the server's time at the last good cycle, us
};

}  // namespace orlaven
