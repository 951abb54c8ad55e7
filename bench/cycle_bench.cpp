// Measures two figures of the synchronisation worker on this machine:
//   cycle  - from requestImmediateSync to the clock setter being called, for a
//            healthy primary on loopback (status query + SNTP exchange + lines);
//   idle   - CPU time the waiting worker uses over a span of wall time.
// The clock setter here only records the moment it was called; nothing is set.
//
// Usage: orlaven-bench-cycle cycle <primary-address> <runs>
//        orlaven-bench-cycle idle <seconds>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "sync/activity_log.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"

namespace {

using namespace orlaven;
using Steady = std::chrono::steady_clock;

// The platform clock for reading; setting only notes when it was asked.
class NotingClock : public platform::Clock {
 public:
  platform::CalendarTime readLocal() override { return real_.readLocal(); }
  std::optional<std::int64_t> localToEpoch(const platform::CalendarTime& t) override {
    return real_.localToEpoch(t);
  }
  std::int64_t nowSeconds() override { return real_.nowSeconds(); }
  std::optional<platform::CalendarTime> epochToLocal(std::int64_t s) override { return real_.epochToLocal(s); }
  bool setLocal(const platform::CalendarTime&) override {
    setAt.store(Steady::now().time_since_epoch().count());
    return true;
  }
  std::atomic<Steady::rep> setAt{0};

 private:
  platform::Clock& real_ = platform::systemClock();
};

class QuietPanel : public PanelSurface {
 public:
  void publish(PanelLine, const std::string&) override {}
  void publishAndRefresh(PanelLine, const std::string&) override {}
  std::string text(PanelLine) const override { return {}; }
  void setSyncButtonsEnabled(bool) override {}
};

bool parseAddress(const char* text, platform::Ipv4Address& out) {
  unsigned a, b, c, d;
  if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a != 127 || b > 255 || c > 255 || d > 255)
    return false;
  out.octets = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
                static_cast<std::uint8_t>(d)};
  return true;
}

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
  NotingClock clock;
  ActivityLog log{"bench-activity.log"};
  SyncContext context{store, clock, log};
  QuietPanel panel;
  SyncScheduler scheduler;
  SyncWorker worker{scheduler, context, panel};
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
  if (!parseAddress(address, server)) {
    std::fprintf(stderr, "primary must be a loopback address\n");
    return 2;
  }
  BenchRig rig(server);
  NotingClock& clock = rig.clock;
  rig.worker.start();

  std::mt19937 random(8);  // fixed seed: the same pauses on every run
  std::uniform_int_distribution<int> pause(0, 20);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    clock.setAt.store(0);
    const auto asked = Steady::now();
    rig.scheduler.requestImmediateSync(rig.panel, rig.store);
    while (clock.setAt.load() == 0) {
      if (Steady::now() - asked > std::chrono::seconds(10)) {
        std::fprintf(stderr, "no clock set within 10 s: is the simulator running on %s?\n", address);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto set = Steady::time_point(Steady::duration(clock.setAt.load()));
    ms.push_back(std::chrono::duration<double, std::milli>(set - asked).count());
    while (!rig.scheduler.cycleDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The next request comes at an unrelated moment, and never inside the
    // least spacing the worker keeps between two cycles.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + pause(random)));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("cycle request-to-clock-set over %d runs: min %.2f ms, median %.2f ms, max %.2f ms\n", runs,
              ms.front(), ms[ms.size() / 2], ms.back());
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
  std::printf("idle worker over %.1f s: %.3f s CPU (%.3f%% of one core), %ld wake-ups (%.2f per second)\n", wall,
              cpu, 100.0 * cpu / wall, wakes, wakes / wall);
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
