// What a scenario of the whole engine needs: a fake clock, a log file in a
// fresh directory, a recording panel, a time of the test's own for the
// trigger coalescer and the service's loop, and the engine made of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "integration/sync_rig.h"
#include "support/fake_clock.h"
#include "support/ipv4.h"
#include "support/recording_panel.h"
#include "support/temp_dir.h"

namespace orlaven::test {

class EngineRig {
 public:
  EngineRig() : engine(clock, dir_.file("Orlaven.log"), [this] { return now(); }) {}
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  // The settings of a site with these two servers, every `intervalMinutes`.
  static Settings siteSettings(const std::string& primary, const std::string& backup,
                               std::uint32_t intervalMinutes = 30) {
    Settings s = defaultSettings();
    s.primaryServer = ipv4(primary);
    s.backupServer = ipv4(backup);
    s.intervalMinutes = intervalMinutes;
    return s;
  }

  // The test's monotonic time (ms), which only the test moves.
  std::chrono::milliseconds now() const { return std::chrono::milliseconds(nowMs_.load()); }
  void advance(std::chrono::milliseconds by) { nowMs_ += by.count(); }

  // The log's lines as UTF-8 without their time prefixes (the fake clock
  // follows the real one).
  std::vector<std::string> logBodiesUtf8() const {
    std::vector<std::uint8_t> bytes;
    if (platform::readWholeFile(engine.log().path(), bytes) != platform::ReadStatus::Ok) return {};
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> bodies;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = platform::gbkToUtf8(text.substr(start, end - start));
      bodies.push_back(line.substr(line.find("]:") + 2));
    }
    return bodies;
  }

 private:
  TempDir dir_;  // holds the log; gone with the rig
  std::atomic<std::int64_t> nowMs_{0};

 public:
  FakeClock clock;
  RecordingPanel panel;
  Engine engine;
};

}  // namespace orlaven::test
