// formatText against the C library's snprintf, the reference it stands in for:
// the same text, the same return value and the same bytes in the buffer (what
// fits, the terminating zero, nothing written past the capacity).
#include "util/format_text.h"

#include <gtest/gtest.h>

#include <array>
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
  const int written = formatTextAtRunTime(ours, capacity, format, args...);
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
  // A field as wide as allowed, counted in full: the buffer takes what fits.
  expectAsSnprintf(16, "%4096d|", -5);
  expectAsSnprintf(16, "%-4096s|", "ab");
}

// What is not known here is refused as a whole (-1), at run time and, for a
// literal format, at compile time (whyRefused is what formatText's format
// parameter evaluates in its consteval constructor).
TEST(FormatText, WhatIsNotKnownIsRefusedAsAWhole) {
  const char* const unknown[] = {
      "%f",
      "%5.2d",
      "%.3s",
      "%+d",
      "% d",
      "%#x",
      "%*d",
      "%p",
      "%o",
      "%n",
      "%",
      "ab%",
      "%l",
      "%ls",
      "%lc",
      "%hs",
      "%lls",
      "%zc",
      "%l%",
      "%Lx",
      "%05s",
      "%03c",
      // Widths past the bound: 2^31 overflowed an int before it was bounded.
      "%4097d",
      "%2147483648d",
      "%99999999999999999999d",
      "%-2147483648s",
  };
  char out[32];
  for (const char* format : unknown) {
    EXPECT_EQ(formatTextAtRunTime(out, sizeof out, format, 3), -1) << format;
    EXPECT_EQ(formatTextAtRunTime(out, sizeof out, format, "text"), -1) << format;
  }
}

TEST(FormatText, ArgumentsThatDoNotMatchTheFormatAreRefused) {
  char out[32];
  const char* const noText = nullptr;
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%d %d", 1), -1);         // too few
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%d", 1, 2), -1);         // too many
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%s", 1), -1);            // not a text
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%d", "one"), -1);        // not a number
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%lld", 1), -1);          // an int for long long
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%d", 1LL << 40), -1);    // a long long for int
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%c", 'x', noText), -1);  // one left over
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "[%s]", noText), -1);     // no text at all
  // Promoted as printf reads them: char, short and bool arrive as int.
  EXPECT_EQ(formatTextAtRunTime(out, sizeof out, "%d %d %d", 'a', short{-2}, true), 7);
  EXPECT_STREQ(out, "97 -2 1");
}

using format_text_detail::whyRefused;
using Kind = FormatArgument::Kind;
constexpr std::array<Kind, 1> kOneInt{Kind::Integer};
constexpr std::array<std::size_t, 1> kIntSize{sizeof(int)};
constexpr std::array<Kind, 1> kOneText{Kind::Text};
constexpr std::array<std::size_t, 1> kTextSize{sizeof(const char*)};
static_assert(whyRefused("%ls", kOneText, kTextSize) != nullptr);
static_assert(whyRefused("%2147483648d", kOneInt, kIntSize) != nullptr);
static_assert(whyRefused("%lld", kOneInt, kIntSize) != nullptr);
static_assert(whyRefused("%d %d", kOneInt, kIntSize) != nullptr);
static_assert(whyRefused("%s", kOneInt, kIntSize) != nullptr);
static_assert(whyRefused("%4096d%%", kOneInt, kIntSize) == nullptr);
static_assert(whyRefused("[%-5s]", kOneText, kTextSize) == nullptr);

}  // namespace
}  // namespace orlaven
