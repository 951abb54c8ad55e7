// Reads a configuration whose valid 21-byte record is followed by a 1 GB hole
// (a sparse file) and prints how long the read took and how many bytes it
// allocated: the reader takes the record and never the rest.
//
// Usage: orlaven-bench-config-read <folder> <reads>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "config/config_file.h"

namespace {
std::size_t allocated = 0;  // bytes asked of operator new, this thread only
}

void* operator new(std::size_t size) {
  allocated += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orlaven-bench-config-read <folder> <reads>\n");
    return 2;
  }
  using namespace orlaven;
  const std::string path = std::string(argv[1]) + "/Orlaven.cfg";
  const int reads = std::atoi(argv[2]);
  if (reads < 1 || !writeConfigFile(defaultSettings(), path)) return 2;
  std::filesystem::resize_file(path, std::uintmax_t{1} << 30);

  double worst = 0, total = 0;
  std::size_t worstBytes = 0;
  int ok = 0;
  for (int i = 0; i < reads; ++i) {
    Settings read;
    const std::size_t before = allocated;
    const auto start = std::chrono::steady_clock::now();
    ok += readConfigFile(read, path) == ConfigReadStatus::Ok && read == defaultSettings();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    if (ms > worst) worst = ms;
    if (allocated - before > worstBytes) worstBytes = allocated - before;
  }
  std::printf(
      "1 GB configuration with a valid start: %d of %d reads right, %.3f ms mean, "
      "%.3f ms worst, at most %zu bytes allocated per read\n",
      ok, reads, total / reads, worst, worstBytes);
  std::filesystem::remove(path);
  return ok == reads ? 0 : 1;
}
