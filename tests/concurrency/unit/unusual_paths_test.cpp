// The configuration and the log at paths that are not plain, small, readable
// files: each read or append ends at once with a clear result, none hangs and
// none aborts. A hang shows as the test run's time-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/file.h"
#include "support/file_hold.h"
#include "support/temp_dir.h"
#include "sync/activity_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlaven {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uintmax_t kGigabyte = 1ull << 30;

Settings sample() {
  Settings s;
  s.primaryServer.octets = {127, 0, 7, 1};
  s.backupServer.octets = {127, 0, 7, 2};
  s.intervalMinutes = 5;
  s.correctionSeconds = -2;
  s.errorRangeSeconds = 9;
  s.exitPassword = "pw";
  return s;
}

struct PathCase {
  const char* what;
  // Puts something in the file's place; false when this system cannot make it.
  std::function<bool(const std::string& path)> make;
  ConfigReadStatus read;  // what readConfigFile reports
  bool appended;          // whether appendLogLine gets its line in
};

bool makeDirectory(const std::string& path) {
  return fs::create_directory(path);
}

// 1 GB whose first bytes are a valid record; the rest is a hole of zeros.
bool makeHugeFileWithValidStart(const std::string& path) {
  TempDir::write(path, encodeSettings(sample()));
  std::error_code error;
  fs::resize_file(path, kGigabyte, error);
  return !error;
}

#ifndef _WIN32
bool makeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}
bool linkTo(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}
#endif

std::vector<PathCase> unusualPaths() {
  std::vector<PathCase> cases = {
      {"directory", makeDirectory, ConfigReadStatus::Damaged, false},
      {"1 GB file with a valid start", makeHugeFileWithValidStart, ConfigReadStatus::Ok, true},
  };
#ifdef _WIN32
  // NUL is a device under every name; the file name alone leads nowhere else.
#else
  cases.push_back({"FIFO without a reader or writer", makeFifo, ConfigReadStatus::Damaged, false});
  cases.push_back({"endless device (/dev/zero)",
                   [](const std::string& p) { return linkTo("/dev/zero", p); },
                   ConfigReadStatus::Damaged, false});
  cases.push_back({"character device (/dev/null)",
                   [](const std::string& p) { return linkTo("/dev/null", p); },
                   ConfigReadStatus::Damaged, false});
  // Exists as a name, cannot be opened: a link that leads back to itself.
  cases.push_back({"link loop", [](const std::string& p) { return linkTo(p, p); },
                   ConfigReadStatus::Unreadable, false});
  if (::geteuid() != 0) {  // root reads and writes whatever the mode says
    cases.push_back({"file without read or write permission",
                     [](const std::string& p) {
                       TempDir::write(p, encodeSettings(sample()));
                       return ::chmod(p.c_str(), 0) == 0;
                     },
                     ConfigReadStatus::Unreadable, false});
  }
#endif
  return cases;
}

TEST(UnusualPaths, ConfigurationAndLogEndAtOnceWithAClearResult) {
  for (const PathCase& c : unusualPaths()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string cfg = dir.file("Orlaven.cfg");
    const std::string log = dir.file("Orlaven.log");
    ASSERT_TRUE(c.make(cfg));
    ASSERT_TRUE(c.make(log));

    const Settings before = defaultSettings();
    Settings read = before;
    EXPECT_EQ(readConfigFile(read, cfg), c.read);
    EXPECT_EQ(read, c.read == ConfigReadStatus::Ok ? sample() : before);

    SettingsStore store;
    store.replace(before);
    int prompts = 0;
    EXPECT_EQ(loadSettings(
                  store, [&] { ++prompts; }, cfg),
              c.read);
    EXPECT_EQ(prompts, 0);  // it exists: never taken for a first run
    EXPECT_EQ(store.snapshot(), c.read == ConfigReadStatus::Ok ? sample() : before);

    ActivityLog activity(log);
    EXPECT_EQ(activity.appendLogLine("line"), c.appended);
  }
}

TEST(UnusualPaths, HugeLogGetsTheLineAfterItsEndOnALineOfItsOwn) {
  TempDir dir;
  const std::string log = dir.file("Orlaven.log");
  ASSERT_TRUE(makeHugeFileWithValidStart(log));  // ends in zeros, not CR LF
  ActivityLog activity(log);
  ASSERT_TRUE(activity.appendLogLine("line"));
  EXPECT_EQ(fs::file_size(log), kGigabyte + 8);

  std::ifstream in(log, std::ios::binary);
  in.seekg(-8, std::ios::end);
  std::string tail(8, '\0');
  in.read(tail.data(), 8);
  EXPECT_EQ(tail, std::string("\r\nline\r\n"));
}

#ifdef _WIN32
TEST(UnusualPaths, FileHeldWithoutSharingIsUnreadableNotDamagedAndStaysAsItWas) {
  TempDir dir;
  const std::string cfg = dir.file("Orlaven.cfg");
  const Bytes original = encodeSettings(sample());
  TempDir::write(cfg, original);
  {
    test::FileHold hold(cfg);
    ASSERT_TRUE(hold.held());
    Settings read = defaultSettings();
    EXPECT_EQ(readConfigFile(read, cfg), ConfigReadStatus::Unreadable);
    EXPECT_EQ(read, defaultSettings());
    ActivityLog activity(dir.file("Orlaven.log"));
    EXPECT_TRUE(activity.appendLogLine("line"));
  }
  EXPECT_EQ(TempDir::read(cfg), original);
}
#else
TEST(UnusualPaths, ReadOnlyFolderKeepsItsFileAndRefusesNewOnes) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  TempDir dir;
  const std::string cfg = dir.file("Orlaven.cfg");
  const Bytes original = encodeSettings(sample());
  TempDir::write(cfg, original);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  Settings read;
  EXPECT_EQ(readConfigFile(read, cfg), ConfigReadStatus::Ok);
  EXPECT_EQ(read, sample());
  EXPECT_FALSE(writeConfigFile(defaultSettings(), cfg));
  EXPECT_FALSE(ActivityLog(dir.file("Orlaven.log")).appendLogLine("line"));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(TempDir::read(cfg), original);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"Orlaven.cfg"});
}
#endif

}  // namespace
}  // namespace orlaven
