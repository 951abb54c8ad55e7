// Whole-file operations: the exclusive append, the whole read and the
// all-or-nothing replacement.
#include "platform/file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orlaven::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds a file the way another appender (or another program) holds it.
class ExclusiveHold {
 public:
#ifdef _WIN32
  explicit ExclusiveHold(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ExclusiveHold() {
    if (held()) CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
#else
  explicit ExclusiveHold(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ExclusiveHold() {
    if (held()) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
#endif
};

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

  const Bytes second = {0x00, 0x0D, 0x0A, 0xFF, 0x1A, 0x0A};  // no text-mode translation, no stop at 0x1A
  ASSERT_EQ(appendExclusive(log, second), AppendResult::Ok);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(contents("Orlaven.log"), both);
}

TEST_F(PlatformFile, AppendReportsBusyWhileAnotherHandleHoldsTheFile) {
  const std::string log = path("held.log");
  ASSERT_EQ(appendExclusive(log, bytesOf("before\r\n")), AppendResult::Ok);
  {
    ExclusiveHold hold(log);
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

#ifdef _WIN32
TEST_F(PlatformFile, ReplaceFailsWithoutHarmWhileTheOldFileIsHeld) {
  const std::string cfg = path("Orlaven.cfg");
  ASSERT_TRUE(replaceFile(cfg, bytesOf("old")));
  {
    ExclusiveHold hold(cfg);
    ASSERT_TRUE(hold.held());
    EXPECT_FALSE(replaceFile(cfg, bytesOf("new")));
  }
  EXPECT_EQ(contents("Orlaven.cfg"), bytesOf("old"));
  EXPECT_EQ(entries(), std::vector<std::string>{"Orlaven.cfg"});
}
#endif

}  // namespace
}  // namespace orlaven::platform
