// Appends to the activity log: whole lines with CR LF, after what is there,
// from several threads and from two log objects on one file at once.
#include "sync/activity_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace orlaven {
namespace {

using test::TempDir;

std::string contents(const std::string& path) {
  const auto bytes = TempDir::read(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ActivityLogTest, TheFirstLineCreatesTheFileAndLaterLinesFollowEarlierOnes) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.log");
  {
    ActivityLog log(path);
    EXPECT_TRUE(log.appendLogLine("\xD6\xF7 first"));
  }
  ActivityLog restarted(path);
  EXPECT_TRUE(restarted.appendLogLine("second"));
  EXPECT_EQ(contents(path), "\xD6\xF7 first\r\nsecond\r\n");
}

TEST(ActivityLogTest, AFileThatCannotBeOpenedReportsFailureAtOnce) {
  TempDir dir;
  ActivityLog log(dir.file("missing-directory/Orlaven.log"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(log.appendLogLine("lost"));
  // Not a file held by someone else, so no retrying for seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ActivityLogTest, AFragmentLeftByACutShortWriteStaysOnALineOfItsOwn) {
  struct Case {
    const char* before;  // what an earlier run left in the file
    const char* after;   // the file once one more line is appended
  };
  const Case cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"fragm", "fragm\r\nnew\r\n"},
      {"old\r\nfrag\r", "old\r\nfrag\r\r\nnew\r\n"},
      {"x", "x\r\nnew\r\n"},
      {"\n", "\n\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    const std::string path = dir.file("Orlaven.log");
    const std::string before = c.before;
    TempDir::write(path, std::vector<std::uint8_t>(before.begin(), before.end()));
    ActivityLog log(path);
    EXPECT_TRUE(log.appendLogLine("new"));
    EXPECT_EQ(contents(path), c.after);
  }
}

// A long GBK line, so that a torn write would show in the middle of one.
std::string lineFor(int writer, int index) {
  std::string line = "writer " + std::to_string(writer) + " line " + std::to_string(index) + " ";
  for (int i = 0; i < 60; ++i) line += "\xCA\xB1";  // 时
  return line;
}

TEST(ActivityLogTest, ConcurrentAppendsLoseAndTearNoLine) {
  TempDir dir;
  const std::string path = dir.file("Orlaven.log");
  ActivityLog shared(path);
  ActivityLog second(path);  // another log object on the same file
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      ActivityLog& log = w < 2 ? shared : second;
      for (int i = 0; i < kLines; ++i) EXPECT_TRUE(log.appendLogLine(lineFor(w, i)));
    });
  }
  for (auto& t : writers) t.join();

  const std::string text = contents(path);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size());
  ASSERT_EQ(lines.size(), 3u * kLines);

  std::set<std::string> expected;
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < kLines; ++i) expected.insert(lineFor(w, i));
  }
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  for (const auto& line : lines) {
    EXPECT_EQ(
        std::count(line.begin(), line.end(), '\r') + std::count(line.begin(), line.end(), '\n'), 0);
  }
}

}  // namespace
}  // namespace orlaven
