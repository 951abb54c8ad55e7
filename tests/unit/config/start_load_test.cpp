// Start-up's read of the configuration while another program holds the file.
#include "config/start_load.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/held_file.h"
#include "support/temp_dir.h"

namespace orlaven {
namespace {

using test::HeldFile;
using test::TempDir;

Settings loopbackDefaults() {
  Settings s = defaultSettings();
  s.primaryServer.octets = {127, 0, 5, 1};
  s.backupServer.octets = {127, 0, 5, 2};
  return s;
}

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
  HeldFile held{path, {1, 2, 3}};
  SettingsStore store;
  int prompts = 0;
  int retries = 0;
};

TEST_F(HeldAtStart, AFileThatVanishesTakesTheFirstRunPath) {
  const ConfigReadStatus status = load([&] {
    if (retries == 2) held.releaseAndRemove();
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
    held.releaseAndRemove();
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
