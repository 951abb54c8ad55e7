// The record the settings dialog opens with, when another program holds the
// file for a while or the file is damaged: the dialog writes back the error
// range and the exit password it never shows, so it must never open (and so
// never save) on a record it did not read, unless the user chose to replace a
// damaged file.
#include "config/dialog_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_form.h"
#include "support/held_file.h"
#include "support/temp_dir.h"

namespace orlaven {
namespace {

using test::HeldFile;
using test::TempDir;

// What the file holds: none of it the defaults, a password longer than one
// prefix byte counts, GBK bytes in it, an error range beyond the dialog's.
Settings fileRecord() {
  Settings s;
  s.primaryServer.octets = {127, 0, 5, 21};
  s.backupServer.octets = {127, 0, 5, 22};
  s.intervalMinutes = 60;
  s.correctionSeconds = 1;
  s.errorRangeSeconds = 20000;
  s.exitPassword = std::string(300, 'p') + "\xC3\xDC\xC2\xEB";  // ... 密码
  return s;
}

// One opening of the dialog: each round of retries and each question is
// counted and runs what the case gives it.
class DialogOpening : public ::testing::Test {
 protected:
  std::optional<Settings> open() {
    return readDialogRecord(
        [this]() -> HeldRetry {
          ++rounds;
          return [this] {
            ++retries;
            return duringRetry();
          };
        },
        DialogReadQuestions{[this] {
                              ++heldQuestions;
                              return readAgain();
                            },
                            [this] {
                              ++damagedQuestions;
                              return replace;
                            }},
        path);
  }

  std::vector<std::uint8_t> bytes() const { return TempDir::read(path); }

  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
  std::function<bool()> duringRetry = [] { return false; };
  std::function<bool()> readAgain = [] { return false; };
  bool replace = false;
  int rounds = 0;
  int retries = 0;
  int heldQuestions = 0;
  int damagedQuestions = 0;
};

// The whole path of the fault: held when 设 置 is pressed, let go while the
// dialog retries, the user types two servers and presses OK.
TEST_F(DialogOpening, AFileReleasedDuringTheRetriesIsReadAndOkKeepsItsUnseenFields) {
  HeldFile held(path, encodeSettings(fileRecord()));
  duringRetry = [&] {
    if (retries == 3) held.release();
    return true;
  };
  const std::optional<Settings> record = open();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, fileRecord());
  EXPECT_EQ(retries, 3);
  EXPECT_EQ(heldQuestions, 0);  // nothing to say: it came free in time

  SettingsForm form = fillSettingsForm(*record);
  form.primaryServer.octets = {127, 0, 5, 23};
  form.backupServer.octets = {127, 0, 5, 24};
  const FormCheck check = checkSettingsForm(form);
  ASSERT_TRUE(check.ok());
  ASSERT_TRUE(writeConfigFile(*check.settings, path));

  Settings expected = fileRecord();
  expected.primaryServer = form.primaryServer;
  expected.backupServer = form.backupServer;
  EXPECT_EQ(bytes(), encodeSettings(expected));
}

TEST_F(DialogOpening, AFileStillHeldIsReadAgainWhenTheUserSaysSoWithAFreshRoundOfRetries) {
  HeldFile held(path, encodeSettings(fileRecord()));
  duringRetry = [&] { return retries % 4 != 0; };  // three more reads per round
  readAgain = [&] {
    if (heldQuestions == 2) held.release();  // the user closed the other program
    return true;
  };
  const std::optional<Settings> record = open();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, fileRecord());
  EXPECT_EQ(heldQuestions, 2);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(retries, 8);  // two whole rounds; the third read at once
  EXPECT_EQ(damagedQuestions, 0);
}

TEST_F(DialogOpening, AFileHeldUntilTheUserGivesUpOpensNothingAndIsLeftAsItWas) {
  HeldFile held(path, encodeSettings(fileRecord()));
  duringRetry = [&] { return retries < 5; };
  EXPECT_EQ(open(), std::nullopt);
  EXPECT_EQ(heldQuestions, 1);
  EXPECT_EQ(retries, 5);
  EXPECT_EQ(damagedQuestions, 0);
  held.release();
  EXPECT_EQ(bytes(), encodeSettings(fileRecord()));
}

// A damaged file is never retried (it is no held one) and never replaced
// unasked; with the user's yes the form opens on the defaults, and the file
// is still untouched until OK.
TEST_F(DialogOpening, ADamagedFileIsReplacedOnlyWithTheUsersYes) {
  std::vector<std::uint8_t> announcesMore = encodeSettings(fileRecord());
  announcesMore.resize(announcesMore.size() - 1);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;  // empty: a folder of that name
  } files[] = {
      {"ends inside the interval", {127, 0, 5, 21, 127, 0, 5, 22, 60}},
      {"one byte fewer than its prefix announces", announcesMore},
      {"a folder", {}},
  };
  for (const auto& file : files) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(file.what) + (yes ? ", yes" : ", no"));
      std::filesystem::remove_all(path);
      if (file.bytes.empty()) {
        std::filesystem::create_directory(path);
      } else {
        TempDir::write(path, file.bytes);
      }
      replace = yes;
      retries = heldQuestions = damagedQuestions = 0;
      const std::optional<Settings> record = open();
      EXPECT_EQ(record, yes ? std::optional(defaultSettings()) : std::nullopt);
      EXPECT_EQ(damagedQuestions, 1);
      EXPECT_EQ(retries, 0);
      EXPECT_EQ(heldQuestions, 0);
      if (file.bytes.empty()) {
        EXPECT_TRUE(std::filesystem::is_directory(path));
      } else {
        EXPECT_EQ(bytes(), file.bytes);
      }
    }
  }
}

TEST_F(DialogOpening, AMissingFileIsWrittenWithTheDefaultsBeforeTheFormOpens) {
  EXPECT_EQ(open(), defaultSettings());
  EXPECT_EQ(bytes(), encodeSettings(defaultSettings()));
  EXPECT_EQ(heldQuestions + damagedQuestions + retries, 0);
}

}  // namespace
}  // namespace orlaven
