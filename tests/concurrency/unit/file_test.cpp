// Whole-file operations: the exclusive append, the whole read and the
// all-or-nothing replacement.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/file_hold.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlaven::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class PlatformFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.file(name); }
  Bytes contents(const std::string& name) const {
    Bytes out;
    EXPECT_EQ(readWholeFile(path(name), out), ReadStatus::Ok);
    return out;
  }
  std::vector<std::string> entries() const { return temp_.entries(); }

  test::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_F(PlatformFile, AppendCreatesTheFileThenExtendsItByteForByte) {
  const std::string log = path("Orlaven.log");
  ASSERT_FALSE(fileExists(log));

  const Bytes first = bytesOf("\xD6\xF7NTP\r\n");
  ASSERT_EQ(appendExclusive(log, first), AppendResult::Ok);
  EXPECT_TRUE(fileExists(log));
  EXPECT_EQ(contents("Orlaven.log"), first);

  const Bytes second = {0x00, 0x0D, 0x0A,
                        0xFF, 0x1A, 0x0A};  // no text-mode translation, no stop at 0x1A
  ASSERT_EQ(appendExclusive(log, second), AppendResult::Ok);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(contents("Orlaven.log"), both);
}

TEST_F(PlatformFile, AppendReportsBusyWhileAnotherHandleHoldsTheFile) {
  const std::string log = path("held.log");
  ASSERT_EQ(appendExclusive(log, bytesOf("before\r\n")), AppendResult::Ok);
  {
    test::FileHold hold(log);
    ASSERT_TRUE(hold.held());
    EXPECT_EQ(appendExclusive(log, bytesOf("during\r\n")), AppendResult::Busy);
  }
  EXPECT_EQ(appendExclusive(log, bytesOf("after\r\n")), AppendResult::Ok);
  EXPECT_EQ(contents("held.log"), bytesOf("before\r\nafter\r\n"));
}

TEST_F(PlatformFile, AppendFailsWhereNoFileCanBeMade) {
  EXPECT_EQ(appendExclusive(path("no-such-dir/Orlaven.log"), bytesOf("x")), AppendResult::Failed);
  fs::create_directory(dir_ / "a-directory");
  EXPECT_EQ(appendExclusive(path("a-directory"), bytesOf("x")), AppendResult::Failed);
}

TEST_F(PlatformFile, ReadTellsMissingFromUnreadable) {
  Bytes out = {1, 2, 3};
  EXPECT_EQ(readWholeFile(path("absent.cfg"), out), ReadStatus::Missing);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(readWholeFile(path("no-such-dir/absent.cfg"), out), ReadStatus::Missing);
  fs::create_directory(dir_ / "dir.cfg");
  EXPECT_TRUE(fileExists(path("dir.cfg")));
  EXPECT_EQ(readWholeFile(path("dir.cfg"), out), ReadStatus::Unreadable);
}

TEST_F(PlatformFile, ReplaceWritesANewFileAndReplacesAnOldOneWhole) {
  const std::string cfg = path("Orlaven.cfg");
  Bytes large(100000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(replaceFile(cfg, large));
  EXPECT_EQ(contents("Orlaven.cfg"), large);

  const Bytes small = {0xC0, 0xA8, 0x01, 0x01, 0x00};
  ASSERT_TRUE(replaceFile(cfg, small));
  EXPECT_EQ(contents("Orlaven.cfg"), small);  // nothing of the longer old file remains
  EXPECT_EQ(entries(), std::vector<std::string>{"Orlaven.cfg"});  // no temporary left beside it
}

TEST_F(PlatformFile, FailedReplaceLeavesTheOldEntryAndNoTemporary) {
  // A directory in the file's place cannot be replaced by a file.
  fs::create_directory(dir_ / "Orlaven.cfg");
  const Bytes inside = bytesOf("keep");
  ASSERT_EQ(appendExclusive(path("Orlaven.cfg/inner"), inside), AppendResult::Ok);

  EXPECT_FALSE(replaceFile(path("Orlaven.cfg"), bytesOf("new")));
  EXPECT_TRUE(fs::is_directory(dir_ / "Orlaven.cfg"));
  EXPECT_EQ(contents("Orlaven.cfg/inner"), inside);
  EXPECT_EQ(entries(), std::vector<std::string>{"Orlaven.cfg"});

  EXPECT_FALSE(replaceFile(path("no-such-dir/Orlaven.cfg"), bytesOf("new")));
}

TEST_F(PlatformFile, ReplaceRemovesTemporariesThatEarlierSavesLeftBehind) {
  const std::string cfg = path("Orlaven.cfg");
  ASSERT_TRUE(replaceFile(cfg, bytesOf("old")));
  // Names an interrupted save leaves, in both systems' forms, and one that only
  // looks alike and belongs to another file.
  for (const char* stale : {"Orlaven.cfg.tmpAbC123", "Orlaven.cfg.tmp4242-0", "Orlaven.cfg.tmp"}) {
    test::TempDir::write(path(stale), bytesOf("stale"));
  }
  test::TempDir::write(path("Orlaven.cfg2.tmp1"), bytesOf("other"));

  ASSERT_TRUE(replaceFile(cfg, bytesOf("new")));
  EXPECT_EQ(contents("Orlaven.cfg"), bytesOf("new"));
  std::vector<std::string> left = entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Orlaven.cfg", "Orlaven.cfg2.tmp1"}));
}

#ifdef _WIN32
TEST_F(PlatformFile, ReplacePassesOverTemporaryNamesThatCannotBeRemoved) {
  // Process ids come back: temporaries under the first names this process
  // would pick are there, held by another program, so they cannot be removed.
  const std::string stem = path("Orlaven.cfg.tmp") + std::to_string(GetCurrentProcessId()) + "-";
  std::vector<std::unique_ptr<test::FileHold>> holds;
  for (int n = 0; n < 50; ++n) {
    holds.push_back(std::make_unique<test::FileHold>(stem + std::to_string(n)));
    ASSERT_TRUE(holds.back()->held());
  }
  ASSERT_TRUE(replaceFile(path("Orlaven.cfg"), bytesOf("new")));
  EXPECT_EQ(contents("Orlaven.cfg"), bytesOf("new"));
  EXPECT_EQ(entries().size(), 51u);  // the held ones are still there
}

TEST_F(PlatformFile, ReplaceFailsWithoutHarmWhileTheOldFileIsHeld) {
  const std::string cfg = path("Orlaven.cfg");
  ASSERT_TRUE(replaceFile(cfg, bytesOf("old")));
  {
    test::FileHold hold(cfg);
    ASSERT_TRUE(hold.held());
    EXPECT_FALSE(replaceFile(cfg, bytesOf("new")));
  }
  EXPECT_EQ(contents("Orlaven.cfg"), bytesOf("old"));
  EXPECT_EQ(entries(), std::vector<std::string>{"Orlaven.cfg"});
}
#endif

#ifndef _WIN32
// What the file a replacement puts in place may do: keep the permission bits
// of a regular file the name led to (through a link: its target's), and
// nothing of a device, a dangling link or a set-uid file's special bits.
TEST_F(PlatformFile, ReplaceTakesTheModeOnlyOfARegularFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& cfg)> make;  // puts the old thing in place
    mode_t expected;
  };
  const std::string target = path("target");
  const auto link = [&](const std::string& to) {
    return [to](const std::string& cfg) { ASSERT_EQ(::symlink(to.c_str(), cfg.c_str()), 0); };
  };
  const auto regular = [&](mode_t mode) {
    return [mode](const std::string& file) {
      test::TempDir::write(file, bytesOf("old"));
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
  };
  const Case cases[] = {
      {"no old file", [](const std::string&) {}, 0644},
      {"a regular file 0640", regular(0640), 0640},
      {"a set-uid regular file", regular(04755), 0755},
      {"a link to a regular file 0600",
       [&](const std::string& cfg) {
         regular(0600)(target);
         link(target)(cfg);
       },
       0600},
      {"a link to a set-uid file",
       [&](const std::string& cfg) {
         regular(06750)(target);
         link(target)(cfg);
       },
       0750},
      {"a link to /dev/zero (rw-rw-rw-)", link("/dev/zero"), 0644},
      {"a dangling link", link(path("nowhere")), 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cfg = path("Orlaven.cfg");
    std::filesystem::remove(cfg);
    std::filesystem::remove(target);
    c.make(cfg);
    ASSERT_TRUE(replaceFile(cfg, bytesOf("new")));
    struct stat st {};
    ASSERT_EQ(::lstat(cfg.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the name is now the new file, not a link
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(contents("Orlaven.cfg"), bytesOf("new"));
    // A link's target is left as it was.
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(test::TempDir::read(target), bytesOf("old"));
    }
  }
}
#endif

}  // namespace
}  // namespace orlaven::platform
