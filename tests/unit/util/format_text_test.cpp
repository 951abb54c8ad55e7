// formatText against the C library's snprintf, the reference it stands in for:
// the same text, the same return value and the same bytes in the buffer (what
// fits, the terminating zero, nothing written past the capacity).
#include "util/format_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace orlaven {
namespace {

template <typename... Args>
void expectAsSnprintf(std::size_t capacity, const char* format, Args... args) {
  char ours[48];
  char reference[48];
  std::memset(ours, '#', sizeof ours);
  std::memset(reference, '#', sizeof reference);
  const int written = formatText(ours, capacity, format, args...);
  const int expected = std::snprintf(reference, capacity, format, args...);
  EXPECT_EQ(written, expected) << "format \"" << format << "\", capacity " << capacity;
  EXPECT_EQ(std::string(ours, sizeof ours), std::string(reference, sizeof reference))
      << "format \"" << format << "\", capacity " << capacity;
}

TEST(FormatText, SignedConversionsAsSnprintf) {
  const struct {
    const char* format;
    int value;
  } cases[] = {
      {"%d", 0},       {"%d", 7},         {"%d", -7},         {"%i", 123456}, {"%4d", 999},
      {"%4d", 2024},   {"%4d", 12345},    {"%2d", 5},         {"%2d", -5},    {"%04d", 7},
      {"%04d", -7},    {"%02d", 59},      {"%-4d|", 7},       {"%-04d|", -7}, {"%d", INT_MAX},
      {"%d", INT_MIN}, {"%12d", INT_MIN}, {"%012d", INT_MIN}, {"[%d]", 0},    {"%hhd", 300},
      {"%hd", 70000},  {"100%% %d", 1},
  };
  for (const auto& c : cases) expectAsSnprintf(48, c.format, c.value);

  const struct {
    const char* format;
    long long value;
  } wide[] = {{"%lld", LLONG_MIN}, {"%lld", LLONG_MAX}, {"%20lld", -1}, {"%-20lld|", 42}};
  for (const auto& c : wide) expectAsSnprintf(48, c.format, c.value);
  expectAsSnprintf(48, "%ld", -123456L);
  expectAsSnprintf(48, "%zd", static_cast<std::ptrdiff_t>(-9));
  expectAsSnprintf(48, "%jd", static_cast<std::intmax_t>(INT64_MIN));
}

TEST(FormatText, UnsignedAndHexConversionsAsSnprintf) {
  const struct {
    const char* format;
    unsigned value;
  } cases[] = {
      {"%u", 0},       {"%u", UINT_MAX}, {"%x", 0},         {"%x", 0xdeadbeef},
      {"%X", 0xBEEF},  {"0x%08x", 0x1f}, {"0x%08x", 0},     {"%8X|", 0xAB},
      {"%-8x|", 0xAB}, {"%hhu", 511},    {"%hx", 0x12345u},
  };
  for (const auto& c : cases) expectAsSnprintf(48, c.format, c.value);
  expectAsSnprintf(48, "%llx", ULLONG_MAX);
  expectAsSnprintf(48, "%lu", 4000000000UL);
  expectAsSnprintf(48, "%zu", SIZE_MAX);
}

TEST(FormatText, TextAndCharactersAsSnprintf) {
  // GBK bytes (here 时间) pass through untouched, in the format and in %s.
  const struct {
    const char* format;
    const char* value;
  } cases[] = {
      {"%s", ""},
      {"%s", "abc"},
      {"[%5s]", "ab"},
      {"[%-5s]", "ab"},
      {"[%2s]", "abcd"},
      {"\xCA\xB1%s", "\xBC\xE4"},
      {"%s.", "\xCA\xB1\xBC\xE4"},
  };
  for (const auto& c : cases) expectAsSnprintf(48, c.format, c.value);
  expectAsSnprintf(48, "%c%c", 'o', 'k');
  expectAsSnprintf(48, "[%3c]", 'x');
  expectAsSnprintf(48, "%d.%d.%d.%d", 192, 0, 2, 10);
}

TEST(FormatText, ATooSmallBufferTakesWhatFitsAndTheFullLengthIsReturned) {
  for (std::size_t capacity : {1u, 2u, 5u, 6u, 7u, 11u}) {
    expectAsSnprintf(capacity, "[%4d]:%s", 2024, "abcd");
    expectAsSnprintf(capacity, "%-6d|", -42);
  }
  // No buffer at all: only the length.
  EXPECT_EQ(formatText(nullptr, 0, "%d-%s", 123, "four"), 8);
}

TEST(FormatText, AConversionNotKnownFailsTheWholeText) {
  char out[32];
  EXPECT_EQ(formatText(out, sizeof out, "%f", 1.5), -1);
  EXPECT_EQ(formatText(out, sizeof out, "%5.2d", 3), -1);
  EXPECT_EQ(formatText(out, sizeof out, "%+d", 3), -1);
  EXPECT_EQ(formatText(out, sizeof out, "%p", static_cast<void*>(out)), -1);
  EXPECT_EQ(formatText(out, sizeof out, "%*d", 4, 3), -1);
}

}  // namespace
}  // namespace orlaven
