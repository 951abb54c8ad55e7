// Measures two figures of the synchronisation worker on this machine:
//   cycle  - from requestImmediateSync to the clock setter being called, for a
//            healthy primary on loopback (status query + SNTP exchange + lines);
//   idle   - CPU time the waiting worker uses over a span of wall time.
// The clock is a dry run: it notes the moment a set is asked; nothing is set.
//
// Usage: orlaven-bench-cycle cycle <primary-address> <runs>
//        orlaven-bench-cycle idle <seconds>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "config/settings.h"
#include "platform/dry_run_clock.h"
#include "sync/activity_log.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"

namespace {

using namespace orlaven;
using Steady = std::chrono::steady_clock;

// A store with one server for both roles and an interval too long to fall due
// during a run, so only requests start cycles; the worker ready to start.
struct BenchRig {
  explicit BenchRig(const platform::Ipv4Address& server) {
    Settings settings;
    settings.primaryServer = server;
    settings.backupServer = server;
    settings.intervalMinutes = 71582788;
    store.replace(settings);
  }
  ~BenchRig() {
    worker.stop();
    std::remove("bench-activity.log");
  }
  SettingsStore store;
  platform::DryRunClock clock;  // reads the real clock; notes when a set is asked, sets nothing
  ActivityLog log{"bench-activity.log"};
  SyncContext context{store, clock, log};
  QuietPanel panel;
  SyncScheduler scheduler;
  SyncWorker worker{scheduler, context, panel};
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times a thread of this process gave up the processor and was woken again
// (voluntary context switches), all threads together.
long wakeUps() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

int benchCycle(const char* address, int runs) {
  platform::Ipv4Address server;
  if (!bench::parseLoopback(address, server)) {
    std::fprintf(stderr, "primary must be a loopback address\n");
    return 2;
  }
  BenchRig rig(server);
  platform::DryRunClock& clock = rig.clock;
  rig.worker.start();

  std::mt19937 random(8);  // fixed seed: the same pauses on every run
  std::uniform_int_distribution<int> pause(0, 20);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const unsigned setsBefore = clock.setRequests();
    const auto asked = Steady::now();
    rig.scheduler.requestImmediateSync(rig.panel, rig.store);
    while (clock.setRequests() == setsBefore) {
      if (Steady::now() - asked > std::chrono::seconds(10)) {
        std::fprintf(stderr, "no clock set within 10 s: is the simulator running on %s?\n",
                     address);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto set = clock.lastRequestAt();
    ms.push_back(std::chrono::duration<double, std::milli>(set - asked).count());
    while (!rig.scheduler.cycleDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The next request comes at an unrelated moment, and never inside the
    // least spacing the worker keeps between two cycles.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + pause(random)));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("cycle request-to-clock-set over %d runs: min %.2f ms, median %.2f ms, max %.2f ms\n",
              runs, ms.front(), ms[ms.size() / 2], ms.back());
  return 0;
}

int benchIdle(int seconds) {
  BenchRig rig(platform::Ipv4Address{{127, 0, 0, 1}});  // never contacted: nothing falls due

  const double before = cpuSeconds();
  const long wakesBefore = wakeUps();
  const auto start = Steady::now();
  rig.worker.start();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Read before the stop, whose own wake-up and join are not idle time; the
  // main thread's one long sleep counts as a single wake-up.
  const long wakes = wakeUps() - wakesBefore;
  const double cpu = cpuSeconds() - before;
  const double wall = std::chrono::duration<double>(Steady::now() - start).count();
  rig.worker.stop();
  std::printf(
      "idle worker over %.1f s: %.3f s CPU (%.3f%% of one core), %ld wake-ups (%.2f per second)\n",
      wall, cpu, 100.0 * cpu / wall, wakes, wakes / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cycle" && argc == 4) return benchCycle(argv[2], std::atoi(argv[3]));
  if (mode == "idle" && argc == 3) return benchIdle(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: orlaven-bench-cycle cycle <127.x.y.z> <runs> | idle <seconds>\n");
  return 2;
}
