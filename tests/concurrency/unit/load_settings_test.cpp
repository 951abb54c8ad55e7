/*
 * Checks how loadSettings fills a SettingsStore from a file in a temporary directory. With no file
 * it calls the prompt once and then tries the path again, so the status and the store's contents
 * depend on whether the prompt wrote one. With a file present the prompt is not called. Each test
 * counts the prompts and compares the store's snapshot and its interval in seconds.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config_file.h"
#include "support/temp_dir.h"

namespace orlaven {
namespace {

using test::TempDir;

// The 2 minutes give 120 s against the default's 1800 s, so the tests can tell which settings the
// store holds.
Settings loopbackSettings() {
  Settings s;
  s.primaryServer.octets = {127, 0, 4, 1};
  s.backupServer.octets = {127, 0, 4, 2};
  s.intervalMinutes = 2;
  s.correctionSeconds = 3;
  s.exitPassword = "secret";
  return s;
}

TEST(LoadSettingsTest, MissingFileRunsThePromptOnceThenReadsWhatItWrote) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  SettingsStore store;
  int prompts = 0;
  const auto status = loadSettings(
      store,
      [&] {
        // A failed ASSERT in here returns from the lambda only; loadSettings carries on and the
        // checks after it still run.
        ++prompts;
        // What the settings dialog does when it first shows without a file.
        ASSERT_TRUE(writeConfigFile(defaultSettings(), path));
      },
      path);
  EXPECT_EQ(status, ConfigReadStatus::Ok);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(store.snapshot(), defaultSettings());
  EXPECT_EQ(store.intervalSeconds(), 1800u);
}

TEST(LoadSettingsTest, PromptThatWritesNothingLeavesTheStoreAsItWas) {
  TempDir dir;
  SettingsStore store;
  store.replace(loopbackSettings());
  int prompts = 0;
  EXPECT_EQ(loadSettings(
                store, [&] { ++prompts; }, dir.file("Orlaven.cfg")),
            ConfigReadStatus::Missing);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(store.snapshot(), loopbackSettings());
  EXPECT_EQ(store.intervalSeconds(), 120u);

  // At start-up the store is still all zero, and stays so.
  SettingsStore fresh;
  EXPECT_EQ(loadSettings(
                fresh, [] {}, dir.file("Orlaven.cfg")),
            ConfigReadStatus::Missing);
  EXPECT_EQ(fresh.snapshot(), Settings{});
  EXPECT_EQ(fresh.intervalSeconds(), 0u);
}

TEST(LoadSettingsTest, ExistingFileReplacesTheWholeStoreWithoutAPrompt) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  ASSERT_TRUE(writeConfigFile(loopbackSettings(), path));
  SettingsStore store;
  // Filled with different values first, so a load that left the store alone would fail the
  // comparisons below.
  store.replace(defaultSettings());
  int prompts = 0;
  EXPECT_EQ(loadSettings(
                store, [&] { ++prompts; }, path),
            ConfigReadStatus::Ok);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(store.snapshot(), loopbackSettings());
  EXPECT_EQ(store.intervalSeconds(), 120u);
  EXPECT_EQ(store.correctionSeconds(), 3);
  platform::Ipv4Address backup;
  ASSERT_TRUE(store.serverFor(ServerRole::Backup, backup));
  EXPECT_EQ(backup, loopbackSettings().backupServer);
}

}  // namespace
}  // namespace orlaven
