// Reloads of the settings racing synchronisation cycles and status queries.
// One thread saves and reloads two records in turn (as the settings dialog
// does), one runs cycles back to back (the worker), one runs the panel's query
// (the user-interface thread), and one reads the store all the time. Checked:
// no torn record in the store, no line naming an address of neither record, and
// a watchdog that ends the run when a thread stops making progress (a deadlock).
//
// Usage: orlaven-stress-race <folder> <reloads> <A-primary> <A-backup> <B-primary> <B-backup>
//   (the four addresses are time-server simulators on loopback)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "bench_common.h"
#include "config/config_file.h"
#include "support/fake_clock.h"
#include "sync/scheduler.h"
#include "sync/status_query.h"
#include "sync/sync_context.h"

namespace {

using namespace orlaven;
using Steady = std::chrono::steady_clock;

// Counts lines and every "127.a.b.c" in them that is not one of the known addresses.
class CheckingLog : public LogSink {
 public:
  explicit CheckingLog(std::set<std::string> known) : known_(std::move(known)) {}
  bool appendLogLine(std::string_view text) override {
    ++lines;
    for (std::size_t at = text.find("127."); at != std::string_view::npos;
         at = text.find("127.", at + 1)) {
      std::size_t end = at;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
        ++end;
      }
      std::string address(text.substr(at, end - at));
      while (!address.empty() && address.back() == '.') address.pop_back();
      if (!known_.count(address)) {
        ++wrongAddresses;
        std::lock_guard lock(mutex_);
        if (firstWrong.empty()) firstWrong = address;
      }
    }
    return true;
  }
  std::atomic<long> lines{0};
  std::atomic<long> wrongAddresses{0};
  std::string firstWrong;

 private:
  std::set<std::string> known_;
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings a, b;
  if (argc != 7 || !bench::parseLoopback(argv[3], a.primaryServer) ||
      !bench::parseLoopback(argv[4], a.backupServer) ||
      !bench::parseLoopback(argv[5], b.primaryServer) ||
      !bench::parseLoopback(argv[6], b.backupServer)) {
    std::fprintf(stderr,
                 "usage: orlaven-stress-race <folder> <reloads> <A-primary> <A-backup> <B-primary> "
                 "<B-backup> (loopback)\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/Orlaven.cfg";
  const long reloads = std::atol(argv[2]);
  a.intervalMinutes = 1;
  a.exitPassword.assign(1, 'a');
  b.intervalMinutes = 2;
  b.correctionSeconds = 3;
  b.exitPassword = std::string(200, 'b');

  SettingsStore store;
  test::FakeClock clock;  // "sets" succeed and move only this clock
  CheckingLog log({argv[3], argv[4], argv[5], argv[6]});
  SyncContext context(store, clock, log);
  QuietPanel panel;
  if (!writeConfigFile(a, path) || loadSettings(store, nullptr, path) != ConfigReadStatus::Ok) {
    std::fprintf(stderr, "cannot write or read %s\n", path.c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> reloadsDone{0}, cycles{0}, queries{0}, snapshots{0}, torn{0};
  const auto start = Steady::now();
  std::thread reloader([&] {
    for (long i = 0; i < reloads && !stop; ++i) {
      writeConfigFile(i % 2 ? a : b, path);
      loadSettings(store, nullptr, path);
      ++reloadsDone;
    }
    stop = true;
  });
  std::thread worker([&] {
    while (!stop) {
      runSyncCycle(context, panel);
      ++cycles;
    }
  });
  std::thread query([&] {
    while (!stop) {
      queryServers(context, panel);
      ++queries;
    }
  });
  std::thread reader([&] {
    while (!stop) {
      const Settings s = store.snapshot();
      if (!(s == a) && !(s == b)) ++torn;
      const std::uint32_t interval = store.intervalSeconds();
      if (interval != 60 && interval != 120) ++torn;
      ++snapshots;
    }
  });

  // Watchdog: each of the three working threads must move within 10 s.
  constexpr auto kStall = std::chrono::seconds(10);
  long last[3] = {-1, -1, -1};
  auto lastMove = Steady::now();
  bool deadlock = false;
  while (!stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now[3] = {reloadsDone.load(), cycles.load(), queries.load()};
    bool allMoved = true;
    for (int i = 0; i < 3; ++i) allMoved = allMoved && now[i] != last[i];
    if (allMoved) {
      for (int i = 0; i < 3; ++i) last[i] = now[i];
      lastMove = Steady::now();
    } else if (Steady::now() - lastMove > kStall) {
      deadlock = true;
      std::printf(
          "race stress: DEADLOCK - no progress for 10 s (reloads %ld, cycles %ld, queries %ld)\n",
          now[0], now[1], now[2]);
      std::fflush(stdout);
      std::_Exit(3);
    }
  }
  reloader.join();
  worker.join();
  query.join();
  reader.join();
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();

  std::printf(
      "race stress: %ld reloads against %ld cycles and %ld queries (%.1f s), %ld store reads\n",
      reloadsDone.load(), cycles.load(), queries.load(), seconds, snapshots.load());
  std::printf(
      "  torn records %ld  lines with a wrong address %ld%s%s  log lines %ld  deadlocks %d\n",
      torn.load(), log.wrongAddresses.load(), log.firstWrong.empty() ? "" : " e.g. ",
      log.firstWrong.c_str(), log.lines.load(), deadlock ? 1 : 0);
  return torn == 0 && log.wrongAddresses == 0 ? 0 : 1;
}
