// The settings dialog's reads of the file while another program holds it for
// a while, or when it is damaged: the dialog writes back the error range and
// the exit password it never shows, so it must never fill its form (and so
// never save) from a record it did not read, unless the user chose to replace
// a damaged file.
#include "config/dialog_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings_form.h"
#include "support/held_file.h"
#include "support/temp_dir.h"

namespace orlaven {
namespace {

using std::chrono::milliseconds;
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

class DialogReadTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> bytes() const { return TempDir::read(path); }

  TempDir dir;
  const std::string path = dir.file("Orlaven.cfg");
};

// The whole path of the fault: held when 设 置 is pressed, let go while the
// dialog reads it again, then the user types two servers and presses OK.
TEST_F(DialogReadTest, AFileReleasedWhileItIsReadAgainFillsTheFormAndOkKeepsItsUnseenFields) {
  HeldFile held(path, encodeSettings(fileRecord()));
  EXPECT_EQ(readForDialog(milliseconds(0), path).next, DialogReadNext::ReadAgain);
  EXPECT_EQ(readForDialog(milliseconds(100), path).next, DialogReadNext::ReadAgain);
  held.release();
  const DialogRead read = readForDialog(milliseconds(200), path);
  ASSERT_EQ(read.next, DialogReadNext::Fill);
  EXPECT_EQ(read.record, fileRecord());

  SettingsForm form = fillSettingsForm(read.record);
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

// Read again for as long as start-up reads a held file, then the user is
// asked, at every later read of the round too; the file is never written.
// Once free it is read whatever the round's time.
TEST_F(DialogReadTest, AFileHeldForTheWholeRoundIsLeftAloneAndTheUserIsAsked) {
  HeldFile held(path, encodeSettings(fileRecord()));
  const struct {
    milliseconds heldFor;
    DialogReadNext next;
  } reads[] = {
      {milliseconds(0), DialogReadNext::ReadAgain},
      {kHeldRetryFor - milliseconds(1), DialogReadNext::ReadAgain},
      {kHeldRetryFor, DialogReadNext::AskHeld},
      {milliseconds(600000), DialogReadNext::AskHeld},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.heldFor.count());
    EXPECT_EQ(readForDialog(r.heldFor, path).next, r.next);
    EXPECT_TRUE(held.there());
  }
  held.release();
  EXPECT_EQ(bytes(), encodeSettings(fileRecord()));
  for (const milliseconds heldFor : {milliseconds(0), milliseconds(600000)}) {
    const DialogRead read = readForDialog(heldFor, path);
    EXPECT_EQ(read.next, DialogReadNext::Fill);
    EXPECT_EQ(read.record, fileRecord());
  }
}

// A damaged file is no held one: the user is asked at once, and the file is
// left as it is (the dialog writes over it only on OK, after a yes).
TEST_F(DialogReadTest, ADamagedFileIsAskedAboutAtOnceAndLeftAsItIs) {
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
    SCOPED_TRACE(file.what);
    std::filesystem::remove_all(path);
    if (file.bytes.empty()) {
      std::filesystem::create_directory(path);
    } else {
      TempDir::write(path, file.bytes);
    }
    EXPECT_EQ(readForDialog(milliseconds(0), path).next, DialogReadNext::AskDamaged);
    if (file.bytes.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    } else {
      EXPECT_EQ(bytes(), file.bytes);
    }
  }
}

TEST_F(DialogReadTest, AMissingFileIsWrittenWithTheDefaultsBeforeTheFormOpens) {
  const DialogRead read = readForDialog(milliseconds(0), path);
  EXPECT_EQ(read.next, DialogReadNext::Fill);
  EXPECT_EQ(read.record, defaultSettings());
  EXPECT_EQ(bytes(), encodeSettings(defaultSettings()));
}

}  // namespace
}  // namespace orlaven
