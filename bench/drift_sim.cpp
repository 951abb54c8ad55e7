// The clock's error between synchronisations, simulated: a PC clock with a
// frequency error and a slow random wander, the Windows time adjustment's
// granularity, a network with delay and jitter, and the real scheduler, offset
// arithmetic, set formula and frequency estimator, run for simulated days at
// the default 30-minute interval. It prints the clock's error, sampled every
// simulated second, for step-only and for step plus rate steering side by
// side, per frequency error. A rate between two applicable steps is held by
// the real duty cycle, its switches made at their planned simulated times:
//   error = clock - true time, microseconds; positive = the clock is ahead
// Both modes see the same wander and the same network draws (one seed).
//
// Usage: orlaven-bench-drift [--seed N] [--days D] [--interval-minutes M]
//                            [--increment UNITS] [--summary]
//   --increment: the adjustment's nominal increment per clock tick in the
//   setter's units (the rate moves in steps of 1 / UNITS); default 156250,
//   the 100 ns units of a 15.625 ms tick that GetSystemTimeAdjustment reports.
//   --summary: instead of the table, one line per scenario and adjustment
//   (see scenarios()), steered and step only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/settings.h"
#include "sync/clock_step.h"
#include "sync/ntp_packet.h"
#include "sync/rate_steering.h"
#include "sync/scheduler.h"

namespace {

using namespace orlaven;

// Tunables of the simulated desk and network.
constexpr double kWanderPpmPerMinute = 0.02;  // random-walk step of the frequency, ppm, each minute
constexpr double kWanderLimitPpm = 5.0;       // the wander stays within this of the start, ppm
constexpr double kBaseDelayUs = 150.0;        // one-way network delay without jitter, us
constexpr double kJitterMeanUs = 100.0;       // mean of the exponential jitter per direction, us
constexpr double kServerTurnUs = 20.0;        // T3 - T2 at the server, us
constexpr double kReadToSetUs = 50.0;         // from reading T4 to the set, us
constexpr std::int64_t kStartUs = 1'765'000'000'000'000LL;  // true UTC at the start, us
constexpr double kStartErrorUs = 300'000.0;                 // the clock's error at the start, us
// The two adjustments: the DWORD pair's 100 ns units of a 15.625 ms tick
// (6.4 ppm steps), and a step 100 times finer.
constexpr std::uint64_t kClassicIncrement = 156250;
constexpr std::uint64_t kPreciseIncrement = 15625000;

// One simulated desk and network.
struct Scenario {
  std::string name;
  double frequencyPpm = 0;     // the clock's own error, ppm, positive = fast
  std::uint32_t minutes = 30;  // the interval
  double asymmetryUs = 0;      // offset noise: uniform within +-this, us (a busy network)
  double backupLeadUs = 0;     // the backup server's time minus true time, us
  int backupEvery = 0;         // every n-th cycle the primary is silent and the backup answers
  bool refuseRate = false;     // the platform refuses every rate adjustment
};

// A PC clock on a simulated timeline. Its error against true time grows at its
// frequency error plus the rate in effect; a set puts it on the time asked for.
class SimulatedClock final : public platform::Clock {
 public:
  SimulatedClock(std::uint64_t increment, bool refuse) : increment_(increment), refuse_(refuse) {}

  std::int64_t readUtcMicroseconds() override { return trueUs_ + std::llround(errorUs_); }
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override {
    const double before = errorUs_ + pendingUs_ * (frequency_ + appliedPpm_) * 1e-6;
    errorUs_ = static_cast<double>(utcMilliseconds * 1000 - trueUs_) - pendingUs_;
    // A set that moves the clock back (by more than the rounding of the set).
    if (everSet_ && errorUs_ + pendingUs_ < before - 0.5) ++backwardSteps_;
    everSet_ = true;
    return true;
  }
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t) override {
    return platform::CalendarTime{};
  }
  // The setter takes whole units per tick:
  //   units = round(increment x (1 + ppm / 1000000)); applied = (units / increment - 1) x 1000000
  std::optional<double> setRatePpm(double ratePpm) override {
    ++rateCalls_;
    if (refuse_) return std::nullopt;
    const double inc = static_cast<double>(increment_);
    const double units = std::round(inc * (1.0 + ratePpm / 1e6));
    appliedPpm_ = (units / inc - 1.0) * 1e6;
    maxAskedPpm_ = std::max(maxAskedPpm_, std::fabs(appliedPpm_));
    return appliedPpm_;
  }
  bool releaseRate() override {
    appliedPpm_ = 0.0;
    return true;
  }

  // Lets `microseconds` of true time pass at `frequencyPpm` (plus the rate in effect).
  void advance(std::int64_t microseconds, double frequencyPpm) {
    frequency_ = frequencyPpm;
    trueUs_ += microseconds;
    errorUs_ += static_cast<double>(microseconds) * (frequencyPpm + appliedPpm_) * 1e-6;
  }
  // A read or a set `laterUs` after the current true instant, within a cycle.
  std::int64_t readLater(double laterUs, double frequencyPpm) const {
    return trueUs_ +
           std::llround(laterUs + errorUs_ + laterUs * (frequencyPpm + appliedPpm_) * 1e-6);
  }
  void setPending(double laterUs) { pendingUs_ = laterUs; }
  std::int64_t trueUs() const { return trueUs_; }
  double errorUs() const { return errorUs_; }
  std::size_t rateCalls() const { return rateCalls_; }
  unsigned backwardSteps() const { return backwardSteps_; }
  double maxAppliedPpm() const { return maxAskedPpm_; }

 private:
  std::uint64_t increment_;
  bool refuse_;
  std::int64_t trueUs_ = kStartUs;
  double errorUs_ = kStartErrorUs;
  double appliedPpm_ = 0.0;    // ppm, positive = faster
  double pendingUs_ = 0.0;     // how far into the cycle a set lands, us
  double frequency_ = 0.0;     // the clock's own error in the last advance, ppm
  std::size_t rateCalls_ = 0;  // the setter's calls: settings, probes and switches
  unsigned backwardSteps_ = 0;
  bool everSet_ = false;
  double maxAskedPpm_ = 0.0;  // the largest |rate| the platform was made to apply, ppm
};

struct Figures {
  double medianUs = 0, p99Us = 0, worstUs = 0;
  std::size_t cycles = 0;
  double lastRatePpm = 0;
  double rateCallsPerCycle = 0;  // the rate setter's calls per cycle
  unsigned backwardSteps = 0;    // sets that moved the clock back, after the first
  double maxRateErrorPpm = 0;    // the largest |rate in effect + the clock's own error|, ppm
  double maxAppliedPpm = 0;      // the largest |rate| the platform applied, ppm
};

double quantile(std::vector<float>& values, double share) {
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

Figures simulate(const Scenario& scenario, bool steer, unsigned seed, int days,
                 std::uint64_t increment) {
  std::mt19937_64 wanderRandom(seed);
  std::mt19937_64 networkRandom(seed ^ 0x9E3779B97F4A7C15ULL);
  std::normal_distribution<double> wanderStep(0.0, kWanderPpmPerMinute);
  std::exponential_distribution<double> jitter(1.0 / kJitterMeanUs);
  std::uniform_real_distribution<double> asymmetry(0.0, 1.0);

  Settings settings = defaultSettings();
  settings.primaryServer.octets = {127, 0, 0, 1};
  settings.backupServer.octets = {127, 0, 0, 2};
  settings.intervalMinutes = scenario.minutes;
  const std::uint32_t intervalSeconds = intervalSecondsFor(scenario.minutes);
  SettingsStore store;
  store.replace(settings);

  SimulatedClock clock(increment, scenario.refuseRate);
  // The duty cycle's switches are planned on the simulated timeline.
  RateSteering steering([] { return false; }, [&clock] { return clock.trueUs(); });
  SyncScheduler scheduler;
  QuietPanel panel;
  double wanderPpm = 0.0;
  Figures figures;

  // One cycle as the worker runs it: exchange, offset, set, and the steering.
  const auto cycle = [&] {
    const double f = scenario.frequencyPpm + wanderPpm;
    if (steer) steering.cycleStarting(settings, clock);
    const bool backup = scenario.backupEvery > 0 &&
                        figures.cycles % static_cast<std::size_t>(scenario.backupEvery) ==
                            static_cast<std::size_t>(scenario.backupEvery - 1);
    // A busy network: the two legs differ by up to twice the asymmetry, which
    // moves the measured offset by up to the asymmetry either way.
    const double skew = 2.0 * scenario.asymmetryUs * asymmetry(networkRandom);
    const double out = kBaseDelayUs + jitter(networkRandom) + skew;
    const double back = kBaseDelayUs + jitter(networkRandom) + 2.0 * scenario.asymmetryUs - skew;
    const double lead = backup ? scenario.backupLeadUs : 0.0;
    NtpReplyTimes times;
    times.originate = static_cast<std::uint64_t>(clock.readUtcMicroseconds());
    times.receive = static_cast<std::uint64_t>(clock.trueUs() + std::llround(out + lead));
    times.transmit = times.receive + static_cast<std::uint64_t>(kServerTurnUs);
    const double arrival = out + kServerTurnUs + back;
    const std::int64_t t4 = clock.readLater(arrival, f);
    const std::int64_t offsetUs = doubledOffsetMicroseconds(times, t4) / 2;
    const std::int64_t now = clock.readLater(arrival + kReadToSetUs, f);
    const std::int64_t newTime = newTimeMilliseconds(now, offsetUs, settings.correctionSeconds);
    clock.setPending(arrival + kReadToSetUs);
    // As the cycle's set path does: a small correction slewed, else a step.
    Measured measured;
    measured.role = backup ? ServerRole::Backup : ServerRole::Primary;
    measured.nowUs = now;
    measured.offsetUs = offsetUs;
    measured.delayUs = roundTripMicroseconds(times, t4);
    measured.correctionUs = std::int64_t{settings.correctionSeconds} * 1000000;
    measured.newTimeMs = newTime;
    if (steer && steering.slew(measured, clock)) {
      ++figures.cycles;
      return;
    }
    clock.setUtcMilliseconds(newTime);
    if (steer) steering.clockSet(measured, clock);
    ++figures.cycles;
  };

  std::vector<float> magnitudes;
  const std::int64_t seconds = std::int64_t{days} * 86400;
  magnitudes.reserve(static_cast<std::size_t>(seconds));
  // Two intervals of warm-up: the first set, and the first span the estimator learns from.
  const std::int64_t warmUp = 2 * std::int64_t{intervalSeconds};
  scheduler.requestImmediateSync(panel, store);  // a cycle at the start, as "立即同步" does
  for (std::int64_t s = 0; s < seconds; ++s) {
    scheduler.runPassIfDue(intervalSeconds, cycle);
    if (s % 60 == 0) {
      wanderPpm =
          std::clamp(wanderPpm + wanderStep(wanderRandom), -kWanderLimitPpm, kWanderLimitPpm);
    }
    const double f = scenario.frequencyPpm + wanderPpm;
    // The second passes, with the rate switched where the worker's timed wake
    // would switch it.
    const std::int64_t secondEnd = clock.trueUs() + 1'000'000;
    for (std::optional<std::int64_t> next;
         steer && (next = steering.switchDue(clock)) && *next < secondEnd;)
      clock.advance(std::max<std::int64_t>(*next - clock.trueUs(), 0), f);
    clock.advance(secondEnd - clock.trueUs(), f);
    scheduler.tickSecond(panel);
    if (s >= warmUp) {
      magnitudes.push_back(static_cast<float>(std::fabs(clock.errorUs())));
      // Step only runs at the clock's own error (no rate of ours).
      const double inEffect = steer ? steering.ratePpm() : 0.0;
      figures.maxRateErrorPpm = std::max(figures.maxRateErrorPpm, std::fabs(inEffect + f));
    }
  }
  figures.medianUs = quantile(magnitudes, 0.5);
  figures.p99Us = quantile(magnitudes, 0.99);
  figures.worstUs = *std::max_element(magnitudes.begin(), magnitudes.end());
  figures.lastRatePpm = steering.ratePpm();
  figures.rateCallsPerCycle =
      static_cast<double>(clock.rateCalls()) / static_cast<double>(figures.cycles);
  figures.backwardSteps = clock.backwardSteps();
  figures.maxAppliedPpm = clock.maxAppliedPpm();
  return figures;
}

// A reference no estimator of the same cycles beats in mean square: a Kalman
// filter of the clock's phase and frequency that knows the wander's own law
// (the best prediction there is of a random walk seen through its integral),
// and the network's least delay, so that each reply is weighed by the
// asymmetry its round trip can hide. Mean square is not the worst of one
// run: an estimator may come out below it on one seed, and above on others. Every cycle it moves
// the clock by the phase it judges, at once, and the rate cancels the frequency it predicts,
// without any granularity. With `exact` measurements (a network without noise) what is left is the
// wander between two cycles and what the past can tell of the frequency now: the floor. Otherwise
// it sees the same network draws as simulate() (one seed, the same order), as does the wander.
Figures referenceOf(const Scenario& scenario, unsigned seed, int days, bool exact) {
  std::mt19937_64 wanderRandom(seed);
  std::mt19937_64 networkRandom(seed ^ 0x9E3779B97F4A7C15ULL);
  std::normal_distribution<double> wanderStep(0.0, kWanderPpmPerMinute);
  std::exponential_distribution<double> jitter(1.0 / kJitterMeanUs);
  std::uniform_real_distribution<double> asymmetry(0.0, 1.0);
  const auto interval = std::int64_t{intervalSecondsFor(scenario.minutes)};
  const auto t = static_cast<double>(interval);
  // The wander's variance per second, ppm^2/s.
  const double q = kWanderPpmPerMinute * kWanderPpmPerMinute / 60.0;
  // The filter's state is what it does not know yet: the clock's error (us)
  // and the error of its frequency (ppm), with their covariance
  //   P = [[p00 us^2, p01 us x ppm], [p01, p11 ppm^2]]
  double p00 = 0, p01 = 0, p11 = 1e4;
  double estimatePpm = 0;  // the clock's frequency as predicted, ppm
  double wanderPpm = 0, errorUs = kStartErrorUs;
  Figures figures;
  std::vector<float> magnitudes;
  const std::int64_t seconds = std::int64_t{days} * 86400;
  const std::int64_t warmUp = 2 * interval;
  for (std::int64_t s = 0; s < seconds; ++s) {
    if (s % interval == 0) {
      // One reply, as simulate() draws it: error measured = error + (back - out) / 2.
      const double skew = 2.0 * scenario.asymmetryUs * asymmetry(networkRandom);
      const double out = kBaseDelayUs + jitter(networkRandom) + skew;
      const double back = kBaseDelayUs + jitter(networkRandom) + 2.0 * scenario.asymmetryUs - skew;
      const double measuredUs = exact ? errorUs : errorUs + (back - out) / 2;
      // The asymmetry that the round trip beyond its least can hide, spread
      // evenly: variance (excess / 2)^2 / 3, at least the reading's.
      const double excessUs = (out + back - 2.0 * kBaseDelayUs) / 2.0;
      const double noiseUs2 = exact ? 0.0 : std::max(400.0, excessUs * excessUs / 3.0);
      double gainPhase = 1.0;
      if (figures.cycles == 0) {
        p00 = noiseUs2;
      } else {
        // The prediction over one interval, F = [[1, T], [0, 1]] and
        // Q = q [[T^3 / 3, T^2 / 2], [T^2 / 2, T]]; then the reply.
        const double a = p00 + 2 * t * p01 + t * t * p11 + q * t * t * t / 3;
        const double b = p01 + t * p11 + q * t * t / 2;
        const double c = p11 + q * t;
        const double total = a + noiseUs2;
        gainPhase = a / total;
        estimatePpm += b / total * measuredUs;
        p00 = (1 - gainPhase) * a;
        p01 = (1 - gainPhase) * b;
        p11 = c - b * b / total;
      }
      errorUs -= gainPhase * measuredUs;
      ++figures.cycles;
    }
    if (s % 60 == 0) {
      wanderPpm =
          std::clamp(wanderPpm + wanderStep(wanderRandom), -kWanderLimitPpm, kWanderLimitPpm);
    }
    const double missPpm = scenario.frequencyPpm + wanderPpm - estimatePpm;
    errorUs += missPpm;  // ppm x 1 s = us
    if (s >= warmUp) {
      magnitudes.push_back(static_cast<float>(std::fabs(errorUs)));
      figures.maxRateErrorPpm = std::max(figures.maxRateErrorPpm, std::fabs(missPpm));
    }
  }
  figures.medianUs = quantile(magnitudes, 0.5);
  figures.p99Us = quantile(magnitudes, 0.99);
  figures.worstUs = *std::max_element(magnitudes.begin(), magnitudes.end());
  figures.lastRatePpm = -estimatePpm;
  return figures;
}

// The summary's scenarios: every listed frequency error with the wander and
// the network as in the table; a backup 200 ms ahead answering one cycle in
// five; a busy network (+-2 ms) at the one-minute interval; a clock 300 ppm
// fast at 60 minutes; a platform that refuses every rate.
std::vector<Scenario> scenarios() {
  std::vector<Scenario> list;
  for (const double ppm : {-100.0, -20.0, 50.0, 100.0}) {
    Scenario s;
    s.name = "drift_" + std::to_string(static_cast<int>(ppm)) + "ppm";
    s.frequencyPpm = ppm;
    list.push_back(s);
  }
  Scenario gap;
  gap.name = "server_gap";
  gap.frequencyPpm = 50.0;
  gap.backupLeadUs = 200'000.0;
  gap.backupEvery = 5;
  list.push_back(gap);
  Scenario noisy;
  noisy.name = "noisy_1min";
  noisy.frequencyPpm = 50.0;
  noisy.minutes = 1;
  noisy.asymmetryUs = 2000.0;
  list.push_back(noisy);
  Scenario fast;
  fast.name = "fast_300ppm_60min";
  fast.frequencyPpm = 300.0;
  fast.minutes = 60;
  list.push_back(fast);
  Scenario refused;
  refused.name = "refused";
  refused.frequencyPpm = 50.0;
  refused.refuseRate = true;
  list.push_back(refused);
  return list;
}

void printSummaryLine(const std::string& name, const char* adjustment, const Figures& f) {
  std::printf(
      "scenario=%s adjustment=%s worst_ms=%.3f p99_ms=%.3f backward_steps=%u "
      "max_rate_error_ppm=%.3f\n",
      name.c_str(), adjustment, f.worstUs / 1000, f.p99Us / 1000, f.backwardSteps,
      f.maxRateErrorPpm);
}

int summary(unsigned seed, int days) {
  std::printf(
      "# drift simulation summary: seed %u, %d days; step_only lines are the same "
      "scenario without rate steering; best_filter lines a Kalman reference (optimal in mean "
      "square) of the same replies, floor lines the same with replies without network noise\n",
      seed, days);
  for (const Scenario& scenario : scenarios()) {
    for (const auto& [adjustment, increment] :
         {std::pair{"precise", kPreciseIncrement}, std::pair{"classic", kClassicIncrement}}) {
      printSummaryLine(scenario.name, adjustment, simulate(scenario, true, seed, days, increment));
      printSummaryLine(scenario.name + ".step_only", adjustment,
                       simulate(scenario, false, seed, days, increment));
      // The references model neither a second server nor a refusal.
      if (scenario.backupEvery == 0 && !scenario.refuseRate) {
        printSummaryLine(scenario.name + ".floor", adjustment,
                         referenceOf(scenario, seed, days, true));
        printSummaryLine(scenario.name + ".best_filter", adjustment,
                         referenceOf(scenario, seed, days, false));
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seed = std::random_device{}();
  int days = 7;
  std::uint32_t minutes = 30;
  std::uint64_t increment = kClassicIncrement;
  bool wantSummary = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--summary") == 0)
      wantSummary = true;
    else if (hasValue && std::strcmp(argv[i], "--seed") == 0)
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (hasValue && std::strcmp(argv[i], "--days") == 0)
      days = std::atoi(argv[++i]);
    else if (hasValue && std::strcmp(argv[i], "--interval-minutes") == 0)
      minutes = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (hasValue && std::strcmp(argv[i], "--increment") == 0)
      increment = std::strtoull(argv[++i], nullptr, 10);
    else {
      std::fprintf(stderr,
                   "usage: orlaven-bench-drift [--seed N] [--days D] [--interval-minutes M] "
                   "[--increment UNITS] [--summary]\n");
      return 2;
    }
  }
  if (days <= 0 || minutes == 0 || increment == 0) return 2;
  if (wantSummary) return summary(seed, days);

  std::printf(
      "clock error between cycles, simulated: seed %u, %d days, interval %u min, "
      "adjustment step %.4f ppm (increment %llu), wander %.2f ppm/sqrt(min) within +-%.0f ppm,\n"
      "network %.0f us + exp(%.0f us) each way; |error| sampled every second after two "
      "intervals, in ms\n",
      seed, days, minutes, 1e6 / static_cast<double>(increment),
      static_cast<unsigned long long>(increment), kWanderPpmPerMinute, kWanderLimitPpm,
      kBaseDelayUs, kJitterMeanUs);
  std::printf("%10s | %28s | %28s | %s\n", "frequency", "step only: median  p99  worst",
              "step + rate: median  p99  worst", "rate at end, setter calls per cycle");
  bool met = true;
  for (const double ppm : {-100.0, -20.0, 50.0, 100.0}) {
    Scenario scenario;
    scenario.frequencyPpm = ppm;
    scenario.minutes = minutes;
    const Figures plain = simulate(scenario, false, seed, days, increment);
    const Figures steered = simulate(scenario, true, seed, days, increment);
    std::printf("%+7.0f ppm | %8.3f %8.3f %9.3f | %8.3f %8.3f %9.3f | %+8.3f ppm %5.1f\n", ppm,
                plain.medianUs / 1000, plain.p99Us / 1000, plain.worstUs / 1000,
                steered.medianUs / 1000, steered.p99Us / 1000, steered.worstUs / 1000,
                steered.lastRatePpm, steered.rateCallsPerCycle);
    met = met && steered.worstUs <= 2000.0;
  }
  std::printf("aim worst |error| <= 2 ms with rate steering: %s\n", met ? "met" : "NOT met");
  return 0;
}
