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
//                            [--increment UNITS]
//   --increment: the adjustment's nominal increment per clock tick in the
//   setter's units (the rate moves in steps of 1 / UNITS); default 156250,
//   the 100 ns units of a 15.625 ms tick that GetSystemTimeAdjustment reports.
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

// A PC clock on a simulated timeline. Its error against true time grows at its
// frequency error plus the rate in effect; a set puts it on the time asked for.
class SimulatedClock final : public platform::Clock {
 public:
  explicit SimulatedClock(std::uint64_t increment) : increment_(increment) {}

  std::int64_t readUtcMicroseconds() override { return trueUs_ + std::llround(errorUs_); }
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override {
    errorUs_ = static_cast<double>(utcMilliseconds * 1000 - trueUs_) - pendingUs_;
    return true;
  }
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t) override {
    return platform::CalendarTime{};
  }
  // The setter takes whole units per tick:
  //   units = round(increment x (1 + ppm / 1000000)); applied = (units / increment - 1) x 1000000
  std::optional<double> setRatePpm(double ratePpm) override {
    const double inc = static_cast<double>(increment_);
    const double units = std::round(inc * (1.0 + ratePpm / 1e6));
    appliedPpm_ = (units / inc - 1.0) * 1e6;
    ++rateCalls_;
    return appliedPpm_;
  }
  bool releaseRate() override {
    appliedPpm_ = 0.0;
    return true;
  }

  // Lets `seconds` of true time pass at `frequencyPpm` (plus the rate in effect).
  void advance(std::int64_t microseconds, double frequencyPpm) {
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

 private:
  std::uint64_t increment_;
  std::int64_t trueUs_ = kStartUs;
  double errorUs_ = kStartErrorUs;
  double appliedPpm_ = 0.0;    // ppm, positive = faster
  double pendingUs_ = 0.0;     // how far into the cycle a set lands, us
  std::size_t rateCalls_ = 0;  // the setter's calls: settings, probes and switches
};

struct Figures {
  double medianUs = 0, p99Us = 0, worstUs = 0;
  std::size_t cycles = 0;
  double lastRatePpm = 0;
  double rateCallsPerCycle = 0;  // the rate setter's calls per cycle
};

double quantile(std::vector<float>& values, double share) {
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

Figures simulate(double frequencyPpm, bool steer, unsigned seed, int days, std::uint32_t minutes,
                 std::uint64_t increment) {
  std::mt19937_64 wanderRandom(seed);
  std::mt19937_64 networkRandom(seed ^ 0x9E3779B97F4A7C15ULL);
  std::normal_distribution<double> wanderStep(0.0, kWanderPpmPerMinute);
  std::exponential_distribution<double> jitter(1.0 / kJitterMeanUs);

  Settings settings = defaultSettings();
  settings.primaryServer.octets = {127, 0, 0, 1};
  settings.backupServer.octets = {127, 0, 0, 2};
  settings.intervalMinutes = minutes;
  const std::uint32_t intervalSeconds = intervalSecondsFor(minutes);
  SettingsStore store;
  store.replace(settings);

  SimulatedClock clock(increment);
  // The duty cycle's switches are planned on the simulated timeline.
  RateSteering steering([] { return false; }, [&clock] { return clock.trueUs(); });
  SyncScheduler scheduler;
  QuietPanel panel;
  double wanderPpm = 0.0;
  Figures figures;

  // One cycle as the worker runs it: exchange, offset, set, and the steering.
  const auto cycle = [&] {
    const double f = frequencyPpm + wanderPpm;
    if (steer) steering.cycleStarting(settings, clock);
    const double out = kBaseDelayUs + jitter(networkRandom);
    const double back = kBaseDelayUs + jitter(networkRandom);
    NtpReplyTimes times;
    times.originate = static_cast<std::uint64_t>(clock.readUtcMicroseconds());
    times.receive = static_cast<std::uint64_t>(clock.trueUs() + std::llround(out));
    times.transmit = times.receive + static_cast<std::uint64_t>(kServerTurnUs);
    const double arrival = out + kServerTurnUs + back;
    const std::int64_t t4 = clock.readLater(arrival, f);
    const std::int64_t offsetUs = doubledOffsetMicroseconds(times, t4) / 2;
    const std::int64_t now = clock.readLater(arrival + kReadToSetUs, f);
    const std::int64_t newTime = newTimeMilliseconds(now, offsetUs, settings.correctionSeconds);
    clock.setPending(arrival + kReadToSetUs);
    clock.setUtcMilliseconds(newTime);
    if (steer) steering.clockSet(now, offsetUs, newTime, clock);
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
    // The second passes, with the rate switched where the worker's timed wake
    // would switch it.
    const std::int64_t secondEnd = clock.trueUs() + 1'000'000;
    for (std::optional<std::int64_t> next;
         steer && (next = steering.switchDue(clock)) && *next < secondEnd;)
      clock.advance(std::max<std::int64_t>(*next - clock.trueUs(), 0), frequencyPpm + wanderPpm);
    clock.advance(secondEnd - clock.trueUs(), frequencyPpm + wanderPpm);
    scheduler.tickSecond(panel);
    if (s >= warmUp) magnitudes.push_back(static_cast<float>(std::fabs(clock.errorUs())));
  }
  figures.medianUs = quantile(magnitudes, 0.5);
  figures.p99Us = quantile(magnitudes, 0.99);
  figures.worstUs = *std::max_element(magnitudes.begin(), magnitudes.end());
  figures.lastRatePpm = steering.ratePpm();
  figures.rateCallsPerCycle =
      static_cast<double>(clock.rateCalls()) / static_cast<double>(figures.cycles);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seed = std::random_device{}();
  int days = 7;
  std::uint32_t minutes = 30;
  std::uint64_t increment = 156250;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seed") == 0)
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (std::strcmp(argv[i], "--days") == 0)
      days = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--interval-minutes") == 0)
      minutes = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--increment") == 0)
      increment = std::strtoull(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr,
                   "usage: orlaven-bench-drift [--seed N] [--days D] [--interval-minutes M] "
                   "[--increment UNITS]\n");
      return 2;
    }
  }
  if (days <= 0 || minutes == 0 || increment == 0) return 2;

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
    const Figures plain = simulate(ppm, false, seed, days, minutes, increment);
    const Figures steered = simulate(ppm, true, seed, days, minutes, increment);
    std::printf("%+7.0f ppm | %8.3f %8.3f %9.3f | %8.3f %8.3f %9.3f | %+8.3f ppm %5.1f\n", ppm,
                plain.medianUs / 1000, plain.p99Us / 1000, plain.worstUs / 1000,
                steered.medianUs / 1000, steered.p99Us / 1000, steered.worstUs / 1000,
                steered.lastRatePpm, steered.rateCallsPerCycle);
    met = met && steered.worstUs <= 2000.0;
  }
  std::printf("aim worst |error| <= 2 ms with rate steering: %s\n", met ? "met" : "NOT met");
  return 0;
}
