// The clock's error right after one synchronisation cycle against a simulated
// server on loopback. Each run starts the test fake clock at a random error
// within +-3 s (random sub-second part included), runs one cycle, and then
// measures the fake clock against the server's time:
//   error = fake clock - (real clock + server offset), in milliseconds
// A positive error means the clock was left ahead of the server.
//
// Usage: orlaven-bench-clock-error <127.x.y.z> <server-offset-seconds> <runs>
//   the simulator must already serve on that address with that offset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/settings.h"
#include "support/fake_clock.h"
#include "sync/activity_log.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"

namespace {

using namespace orlaven;

// The value below which `share` of the sorted values lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  platform::Ipv4Address server;
  if (argc != 4 || !bench::parseLoopback(argv[1], server)) {
    std::fprintf(stderr,
                 "usage: orlaven-bench-clock-error <127.x.y.z> <server-offset-seconds> <runs>\n");
    return 2;
  }
  const auto serverLeadUs = static_cast<std::int64_t>(std::llround(std::atof(argv[2]) * 1e6));
  const int runs = std::atoi(argv[3]);
  if (runs <= 0) return 2;

  Settings settings = defaultSettings();
  settings.primaryServer = server;
  settings.backupServer = server;
  SettingsStore store;
  store.replace(settings);
  ActivityLog log("bench-clock-error.log");
  QuietPanel panel;
  std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> startError(-3000000, 3000000);  // us

  std::vector<double> errors;  // ms, signed
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    test::FakeClock clock;
    clock.setShift(std::chrono::microseconds(serverLeadUs + startError(random)));
    SyncContext context(store, clock, log);
    const std::size_t setsBefore = clock.setCalls().size();
    runSyncCycle(context, panel);
    const std::int64_t error =
        clock.readUtcMicroseconds() - (test::FakeClock::realMicroseconds() + serverLeadUs);
    if (clock.setCalls().size() == setsBefore) {
      ++failed;
      continue;
    }
    errors.push_back(static_cast<double>(error) / 1000.0);
  }
  std::remove("bench-clock-error.log");
  if (errors.empty()) {
    std::fprintf(stderr, "no cycle set the clock: is the simulator running on %s?\n", argv[1]);
    return 1;
  }

  std::vector<double> magnitudes;
  for (double e : errors) magnitudes.push_back(std::fabs(e));
  std::sort(errors.begin(), errors.end());
  std::sort(magnitudes.begin(), magnitudes.end());
  const double worst =
      std::fabs(errors.front()) > std::fabs(errors.back()) ? errors.front() : errors.back();
  std::printf(
      "clock error after one cycle, server %+.3f s, %zu runs (%d without a set), start error +-3 "
      "s:\n"
      "  signed: median %+.3f ms, p99 %+.3f ms, worst %+.3f ms (min %+.3f, max %+.3f)\n"
      "  |error|: median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
      static_cast<double>(serverLeadUs) / 1e6, errors.size(), failed, percentile(errors, 0.5),
      percentile(errors, 0.99), worst, errors.front(), errors.back(), percentile(magnitudes, 0.5),
      percentile(magnitudes, 0.99), magnitudes.back());
  return failed == 0 ? 0 : 1;
}
