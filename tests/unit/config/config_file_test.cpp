#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orlaven {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

Settings sampleSettings() {
  Settings s;
  s.primaryServer.octets = {127, 0, 3, 1};
  s.backupServer.octets = {127, 0, 3, 2};
  s.intervalMinutes = 0xFFFFFFFF;
  s.correctionSeconds = -5;
  s.errorRangeSeconds = 10000;
  s.exitPassword = "\xC3\xDC\xC2\xEB" "42";  // 密码42
  return s;
}

Settings withPassword(std::size_t length) {
  Settings s = sampleSettings();
  s.exitPassword = std::string(length, 'p');
  return s;
}

TEST(ConfigFileTest, DefaultRecordIsExactlyTheTwentyOneKnownBytes) {
  const Bytes expected = {0xC0, 0xA8, 0x01, 0x01, 0xC0, 0xA8, 0x01, 0x01, 0x1E, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(encodeSettings(defaultSettings()), expected);

  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  ASSERT_TRUE(writeConfigFile(defaultSettings(), path));
  EXPECT_EQ(TempDir::read(path), expected);
}

TEST(ConfigFileTest, FieldsSitAtTheirOffsetsLittleEndian) {
  const Bytes bytes = encodeSettings(sampleSettings());
  ASSERT_EQ(bytes.size(), 21u + 6u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{127, 0, 3, 1, 127, 0, 3, 2}));
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), (Bytes{0xFB, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{0x10, 0x27, 0x00, 0x00}));
  EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()),
            (Bytes{0x06, 0xC3, 0xDC, 0xC2, 0xEB, '4', '2'}));
}

TEST(ConfigFileTest, RecordsDecodeAsEncodedWhateverThePrefixForm) {
  for (std::size_t length : {0u, 254u, 255u, 256u, 65534u}) {
    SCOPED_TRACE(length);
    const Settings s = withPassword(length);
    const auto decoded = decodeSettings(encodeSettings(s));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, s);
  }
  // Values no dialog would save are still taken as stored.
  Settings odd = sampleSettings();
  odd.correctionSeconds = -2147483647 - 1;
  odd.errorRangeSeconds = 4000000000u;
  EXPECT_EQ(decodeSettings(encodeSettings(odd)), odd);
}

TEST(ConfigFileTest, PasswordStoredWithTwoByteCharactersReadsAsGbk) {
  Bytes bytes = encodeSettings(withPassword(0));
  bytes.pop_back();  // drop the 00 prefix, put the 2-byte-character form in its place
  for (std::uint8_t b : {0xFF, 0xFE, 0xFF, 0x02, 0xC6, 0x5B, 0x01, 0x78}) bytes.push_back(b);
  const auto decoded = decodeSettings(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->exitPassword, "\xC3\xDC\xC2\xEB");
  EXPECT_EQ(decoded->correctionSeconds, -5);
}

TEST(ConfigFileTest, StaleTailAfterThePasswordIsIgnored) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  const Settings now = sampleSettings();
  Bytes file = encodeSettings(now);
  const Bytes old = encodeSettings(withPassword(300));
  file.insert(file.end(), old.begin() + static_cast<long>(file.size()), old.end());
  TempDir::write(path, file);

  Settings read;
  EXPECT_EQ(readConfigFile(read, path), ConfigReadStatus::Ok);
  EXPECT_EQ(read, now);
}

TEST(ConfigFileTest, RecordCutShortAnywhereIsDamagedAndTouchesNothing) {
  // Cut points across every field, for a 1-byte and a 3-byte prefix.
  const Bytes shortForm = encodeSettings(sampleSettings());
  const Bytes longForm = encodeSettings(withPassword(255));
  const std::vector<std::pair<const Bytes*, std::size_t>> cuts = {
      {&shortForm, 0},  {&shortForm, 3},  {&shortForm, 7},  {&shortForm, 8},
      {&shortForm, 11}, {&shortForm, 15}, {&shortForm, 19}, {&shortForm, 20},
      {&shortForm, 21}, {&shortForm, 26}, {&longForm, 21},  {&longForm, 22},
      {&longForm, 23},  {&longForm, 100}, {&longForm, 277},
  };
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  const Settings untouched = defaultSettings();
  for (const auto& [bytes, cut] : cuts) {
    SCOPED_TRACE(cut);
    ASSERT_LT(cut, bytes->size());
    const Bytes truncated(bytes->begin(), bytes->begin() + static_cast<long>(cut));
    EXPECT_FALSE(decodeSettings(truncated).has_value());

    TempDir::write(path, truncated);
    Settings out = untouched;
    EXPECT_EQ(readConfigFile(out, path), ConfigReadStatus::Damaged);
    EXPECT_EQ(out, untouched);

    SettingsStore store;
    store.replace(untouched);
    EXPECT_EQ(loadSettings(store, nullptr, path), ConfigReadStatus::Damaged);
    EXPECT_EQ(store.snapshot(), untouched);
    EXPECT_EQ(store.intervalSeconds(), 1800u);
  }
}

TEST(ConfigFileTest, PrefixAnnouncingMoreThanFollowsIsDamaged) {
  Bytes bytes = encodeSettings(withPassword(0));
  bytes.back() = 0x10;  // sixteen bytes announced, three follow
  bytes.insert(bytes.end(), {'a', 'b', 'c'});
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  TempDir::write(path, bytes);
  Settings out = defaultSettings();
  EXPECT_EQ(readConfigFile(out, path), ConfigReadStatus::Damaged);
  EXPECT_EQ(out, defaultSettings());
}

TEST(ConfigFileTest, MissingFileIsReportedAndTouchesNothing) {
  TempDir dir;
  Settings out = sampleSettings();
  EXPECT_EQ(readConfigFile(out, dir.file("Orlaven.cfg")), ConfigReadStatus::Missing);
  EXPECT_EQ(out, sampleSettings());
}

TEST(ConfigFileTest, FilePresentButNotReadableIsReportedAndTouchesNothing) {
  // A directory of that name: it exists, and opening it as a file fails.
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  std::filesystem::create_directory(path);
  Settings out = sampleSettings();
  EXPECT_EQ(readConfigFile(out, path), ConfigReadStatus::Unreadable);
  EXPECT_EQ(out, sampleSettings());

  SettingsStore store;
  store.replace(sampleSettings());
  int prompts = 0;
  EXPECT_EQ(loadSettings(store, [&] { ++prompts; }, path), ConfigReadStatus::Unreadable);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(store.snapshot(), sampleSettings());
}

TEST(ConfigFileTest, WriteReplacesALongerFileWithExactlyTheNewBytes) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  ASSERT_TRUE(writeConfigFile(withPassword(300), path));
  ASSERT_EQ(TempDir::read(path).size(), 23u + 300u);

  ASSERT_TRUE(writeConfigFile(sampleSettings(), path));
  EXPECT_EQ(TempDir::read(path), encodeSettings(sampleSettings()));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"Orlaven.cfg"});  // no temporary left
}

TEST(ConfigFileTest, WriteThatCannotCreateTheFileReportsFailure) {
  TempDir dir;
  EXPECT_FALSE(writeConfigFile(sampleSettings(), dir.file("no-such-folder/Orlaven.cfg")));
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace orlaven
