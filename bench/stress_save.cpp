// Saves of the configuration killed with SIGKILL at random moments. A child
// process saves two records in turn, as fast as it can; after a random pause
// (0 to 20 ms, about the time of a few saves) it is killed, and the file is read: it must be there
// and hold one of the two records whole. Temporaries left by the killed save are counted, and after
// one more save at the end none may be left.
//
// Usage: orlaven-stress-save <folder> <kills>
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "config/config_file.h"

namespace {

using namespace orlaven;

Settings record(bool first) {
  Settings s;
  const std::uint8_t group = first ? 1 : 2;
  s.primaryServer.octets = {127, 0, group, 1};
  s.backupServer.octets = {127, 0, group, 2};
  s.intervalMinutes = first ? 30 : 45;
  s.correctionSeconds = first ? -5 : 5;
  s.errorRangeSeconds = first ? 0 : 10000;
  // Different lengths, so a mix of the two would not decode as either.
  s.exitPassword = first ? "short" : std::string(300, 'x');
  return s;
}

int temporariesIn(const std::string& folder) {
  int count = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return -1;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "Orlaven.cfg.tmp", 15) == 0) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orlaven-stress-save <folder> <kills>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string path = folder + "/Orlaven.cfg";
  const int kills = std::atoi(argv[2]);
  if (kills < 1 || kills > 100000) return 2;

  // Saves completed by all children, counted in memory shared with them.
  auto* saves = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                       PROT_READ | PROT_WRITE,
                                                       MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (saves == MAP_FAILED) return 1;
  new (saves) std::atomic<long>(0);

  if (!writeConfigFile(record(true), path)) return 1;
  std::mt19937 random(std::random_device{}());
  long missing = 0, damaged = 0, wrong = 0, maxTemporaries = 0, temporariesSeen = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kills; ++k) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (bool first = (k % 2) != 0;; first = !first) {
        if (writeConfigFile(record(first), path)) saves->fetch_add(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const int temporaries = temporariesIn(folder);
    temporariesSeen += temporaries;
    if (temporaries > maxTemporaries) maxTemporaries = temporaries;
    Settings read;
    switch (readConfigFile(read, path)) {
      case ConfigReadStatus::Ok:
        if (!(read == record(true)) && !(read == record(false))) ++wrong;
        break;
      case ConfigReadStatus::Missing:
        ++missing;
        break;
      case ConfigReadStatus::Unreadable:
      case ConfigReadStatus::Damaged:
        ++damaged;
        break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool finalSave = writeConfigFile(record(true), path);
  const int leftAtEnd = temporariesIn(folder);

  std::printf("save stress: %d saves killed at random moments (%ld saves completed, %.1f s)\n",
              kills, saves->load(), seconds);
  std::printf("  file missing %ld  damaged %ld  wrong %ld\n", missing, damaged, wrong);
  std::printf(
      "  temporaries after a kill: %ld in all, at most %ld at once; after one more save: %d%s\n",
      temporariesSeen, maxTemporaries, leftAtEnd, finalSave ? "" : " (that save failed)");
  return missing == 0 && damaged == 0 && wrong == 0 && leftAtEnd == 0 && finalSave ? 0 : 1;
}
