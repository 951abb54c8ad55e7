// What a scenario against the simulated time servers needs: the settings, a
// fake clock, a log file in a fresh directory, a recording panel and the
// context that ties them together.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/ipv4.h"
#include "support/recording_panel.h"
#include "support/temp_dir.h"
#include "sync/activity_log.h"
#include "sync/sync_context.h"

namespace orlaven::test {

class SyncRig {
 public:
  SyncRig(const std::string& primary, const std::string& backup, std::int32_t correctionSeconds = 0)
      : log(dir_.file("Orlaven.log")), context(store, clock, log) {
    Settings s = defaultSettings();
    s.primaryServer = ipv4(primary);
    s.backupServer = ipv4(backup);
    s.correctionSeconds = correctionSeconds;
    s.intervalMinutes = 30;
    store.replace(s);
  }
  SyncRig(const SyncRig&) = delete;
  SyncRig& operator=(const SyncRig&) = delete;

  void setIntervalMinutes(std::uint32_t minutes) {
    Settings s = store.snapshot();
    s.intervalMinutes = minutes;
    store.replace(s);
  }

  // The log's lines in GBK, without their CR LF; a line without CR LF fails the test.
  std::vector<std::string> logLines() const {
    std::vector<std::uint8_t> bytes;
    if (platform::readWholeFile(log.path(), bytes) != platform::ReadStatus::Ok) return {};
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    if (start != text.size()) lines.push_back("<unterminated>" + text.substr(start));
    return lines;
  }

  // The same lines as UTF-8, for readable failure messages.
  std::vector<std::string> logLinesUtf8() const { return utf8(logLines()); }

  // The UTF-8 lines without their time prefixes, for scenarios whose lines
  // carry the real clock's time.
  std::vector<std::string> logBodiesUtf8() const {
    std::vector<std::string> out;
    for (const std::string& line : logLinesUtf8()) out.push_back(line.substr(line.find("]:") + 2));
    return out;
  }

  static std::vector<std::string> utf8(const std::vector<std::string>& gbkLines) {
    std::vector<std::string> out;
    for (const auto& l : gbkLines) out.push_back(platform::gbkToUtf8(l));
    return out;
  }

  // Panel events of one line only (publish or publish-and-refresh), as UTF-8.
  std::vector<std::string> published(PanelLine line) const {
    std::vector<std::string> out;
    for (const auto& e : panel.events()) {
      if (e.kind != PanelEvent::Kind::SetButtons && e.line == line)
        out.push_back(platform::gbkToUtf8(e.text));
    }
    return out;
  }

 private:
  test::TempDir dir_;  // holds the log; gone with the rig

 public:
  SettingsStore store;
  FakeClock clock;
  ActivityLog log;
  RecordingPanel panel;
  SyncContext context;
};

// The time a frozen fake clock shows, for scenarios that compare whole log lines.
inline const platform::CalendarTime kFrozen{2024, 3, 5, 9, 7, 2, 0, 2};

// One GBK text as UTF-8, for readable failure messages.
inline std::string utf8(const std::string& gbk) {
  return platform::gbkToUtf8(gbk);
}

// Measures how long `action` takes.
inline std::chrono::milliseconds timed(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace orlaven::test
