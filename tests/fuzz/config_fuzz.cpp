// The configuration decoder and the file reader on arbitrary bytes: they agree
// on every input, a refused file leaves the record alone, and a decoded record
// encodes to bytes that decode to the same record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_file.h"
#include "fuzz_check.h"

namespace {

// In memory where the system offers it: a disk file rewritten this often is
// flushed on every truncation, which would slow the target a hundredfold.
const std::string& scratchFile() {
  static const std::string path = [] {
    std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/orlaven-fuzz-config-XXXXXX"
                                                      : "/tmp/orlaven-fuzz-config-XXXXXX";
    if (!::mkdtemp(dir.data())) std::abort();
    static const std::string made = dir;
    std::atexit([] {
      ::unlink((made + "/Orlaven.cfg").c_str());
      ::rmdir(made.c_str());
    });
    return dir + "/Orlaven.cfg";
  }();
  return path;
}

orlaven::Settings sentinel() {
  orlaven::Settings s;
  s.primaryServer.octets = {1, 2, 3, 4};
  s.backupServer.octets = {5, 6, 7, 8};
  s.intervalMinutes = 0xDEADBEEF;
  s.correctionSeconds = -12345;
  s.errorRangeSeconds = 777;
  s.exitPassword = "sentinel";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlaven;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<Settings> decoded = decodeSettings(bytes);

  FILE* file = std::fopen(scratchFile().c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);

  Settings read = sentinel();
  const ConfigReadStatus status = readConfigFile(read, scratchFile());
  if (decoded) {
    FUZZ_CHECK(status == ConfigReadStatus::Ok);
    FUZZ_CHECK(read == *decoded);
    const std::vector<std::uint8_t> again = encodeSettings(*decoded);
    const std::optional<Settings> redecoded = decodeSettings(again);
    FUZZ_CHECK(redecoded.has_value());
    FUZZ_CHECK(*redecoded == *decoded);
  } else {
    FUZZ_CHECK(status == ConfigReadStatus::Damaged);
    FUZZ_CHECK(read == sentinel());
  }
  return 0;
}
