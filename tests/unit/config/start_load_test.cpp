// Start-up's read of the configuration while another program holds the file.
#include "config/start_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/file_hold.h"
#include "support/temp_dir.h"

namespace orlaven {
namespace {

using test::TempDir;

Settings loopbackDefaults() {
  Settings s = defaultSettings();
  s.primaryServer.octets = {127, 0, 5, 1};
  s.backupServer.octets = {127, 0, 5, 2};
  return s;
}

// A name that is there but cannot be opened, as a file another program holds:
// on Windows a file open with no sharing; on POSIX, where a lock stops no
// read, a link to itself (ELOOP), which reads the same way.
class Held {
 public:
  explicit Held(const std::string& path) : path_(path) {
#ifdef _WIN32
    TempDir::write(path, {1, 2, 3});
    hold_.emplace(path);
    EXPECT_TRUE(hold_->held());
#else
    std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
#endif
  }
  // The holder lets go of the name (on POSIX the link stands for the hold).
  void release() {
#ifdef _WIN32
    hold_.reset();
#endif
    std::filesystem::remove(path_);
  }
  bool there() const {
    return std::filesystem::exists(std::filesystem::symlink_status(path_));
  }

 private:
  std::string path_;
#ifdef _WIN32
  std::optional<test::FileHold> hold_;
#endif
};

// "Orlaven.cfg" held by another program at start-up. The first-run prompt
// counts itself and saves loopbackDefaults(), as the dialog's OK does; each
// retry is counted and runs what the case gives (false: the time is spent).
class HeldAtStart : public ::testing::Test {
 protected:
  ConfigReadStatus load(const std::function<bool()>& beforeRetry) {
    return loadSettingsRetryingHeld(
        store,
        [&] {
          ++prompts;
          ASSERT_TRUE(writeConfigFile(loopbackDefaults(), path));
        },
        [&] {
          ++retries;
          return beforeRetry();
        },
        path);
  }

  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  Held held{path};
  SettingsStore store;
  int prompts = 0;
  int retries = 0;
};

TEST_F(HeldAtStart, AFileThatVanishesTakesTheFirstRunPath) {
  const ConfigReadStatus status = load([&] {
    if (retries == 2) held.release();  // the holder deletes it
    return true;
  });
  EXPECT_EQ(status, ConfigReadStatus::Ok);
  EXPECT_EQ(retries, 2);
  EXPECT_EQ(prompts, 1);  // the first-run dialog, not the defaults in memory
  EXPECT_EQ(store.snapshot(), loopbackDefaults());
  EXPECT_EQ(TempDir::read(path), encodeSettings(loopbackDefaults()));
}

TEST_F(HeldAtStart, AFileHeldForTheWholeRetryTimeIsLeftAloneAndReportedHeld) {
  EXPECT_EQ(load([&] { return retries < 5; }), ConfigReadStatus::Unreadable);
  EXPECT_EQ(retries, 5);  // four more reads, then the time is spent
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_TRUE(held.there());
}

TEST_F(HeldAtStart, AFileReleasedDuringTheRetriesIsRead) {
  const ConfigReadStatus status = load([&] {
    // The holder lets go, and the file is there to read.
    held.release();
    EXPECT_TRUE(writeConfigFile(loopbackDefaults(), path));
    return true;
  });
  EXPECT_EQ(status, ConfigReadStatus::Ok);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(store.snapshot(), loopbackDefaults());
}

TEST(StartLoadTest, AMissingOrDamagedFileIsNeverRetried) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  SettingsStore store;
  int retries = 0;
  const HeldRetry count = [&] {
    ++retries;
    return true;
  };
  EXPECT_EQ(loadSettingsRetryingHeld(store, nullptr, count, path), ConfigReadStatus::Missing);
  TempDir::write(path, {127, 0, 5});  // ends inside the first address
  EXPECT_EQ(loadSettingsRetryingHeld(store, nullptr, count, path), ConfigReadStatus::Damaged);
  EXPECT_EQ(retries, 0);
}

}  // namespace
}  // namespace orlaven
