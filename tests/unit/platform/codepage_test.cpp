// Code page 936 conversions on real Chinese text.
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace orlaven::platform {
namespace {

// 主NTP服务器 in GBK and in UTF-8.
const std::string kGbk = "\xD6\xF7NTP\xB7\xFE\xCE\xF1\xC6\xF7";
const std::string kUtf8 = "\xE4\xB8\xBBNTP\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8";
const std::u16string kUtf16 = u"\u4E3BNTP\u670D\u52A1\u5668";

TEST(PlatformCodepage, ChineseTextConvertsBothWays) {
  EXPECT_EQ(gbkToUtf16(kGbk), kUtf16);
  EXPECT_EQ(utf16ToGbk(kUtf16), kGbk);
  EXPECT_EQ(gbkToUtf8(kGbk), kUtf8);
  EXPECT_EQ(utf8ToGbk(kUtf8), kGbk);
}

TEST(PlatformCodepage, FullWidthPunctuationAndAsciiKeepTheirCodes) {
  // "[2024年 3月]:，、：。" with ASCII kept byte for byte.
  const std::string gbk = "[2024\xC4\xEA 3\xD4\xC2]:\xA3\xAC\xA1\xA2\xA3\xBA\xA1\xA3";
  const std::u16string utf16 = u"[2024\u5E74 3\u6708]:\uFF0C\u3001\uFF1A\u3002";
  EXPECT_EQ(gbkToUtf16(gbk), utf16);
  EXPECT_EQ(utf16ToGbk(utf16), gbk);
  // Code page 936 has the euro sign at 0x80.
  EXPECT_EQ(gbkToUtf16("\x80"), u"\u20AC");
  EXPECT_EQ(utf16ToGbk(u"\u20AC"), "\x80");
  EXPECT_EQ(gbkToUtf16(""), u"");
  EXPECT_EQ(utf16ToGbk(u""), "");
}

TEST(PlatformCodepage, CharactersWithoutAGbkFormBecomeQuestionMarks) {
  struct Case {
    std::u16string text;
    std::string gbk;
  };
  const Case cases[] = {
      {u"a\u0E01b", "a?b"},                          // Thai letter
      {u"\U0001F600", "?"},                          // outside the BMP: one mark for the pair
      {u"x\xD800y", "x?y"},                          // lone surrogate
      {u"\u4E3B\u0E01\u4E3B", "\xD6\xF7?\xD6\xF7"},  // conversion goes on after the gap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16ToGbk(c.text), c.gbk);
  }
  EXPECT_EQ(utf8ToGbk("\xE0\xB8\x81"), "?");  // the Thai letter again, as UTF-8
}

TEST(PlatformCodepage, MalformedGbkBecomesReplacementCharacters) {
  EXPECT_EQ(gbkToUtf16("a\xFF"
                       "b"),
            u"a\uFFFDb");                                  // 0xFF is never a GBK byte
  EXPECT_EQ(gbkToUtf16("\xD6\xF7\xD6"), u"\u4E3B\uFFFD");  // lead byte cut off at the end
  EXPECT_EQ(gbkToUtf16("\xD6"
                       "1"),
            u"\uFFFD"
            "1");  // a lead byte before a digit spares the digit
  EXPECT_EQ(gbkToUtf8("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(PlatformCodepage, Utf8AndUtf16ConvertBothWays) {
  EXPECT_EQ(utf8ToUtf16(kUtf8), kUtf16);
  EXPECT_EQ(utf16ToUtf8(kUtf16), kUtf8);
  // Outside the BMP: four UTF-8 bytes, one surrogate pair.
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8ToUtf16(""), u"");
  EXPECT_EQ(utf16ToUtf8(u""), "");
  // Broken input on either side becomes U+FFFD, and the text around it stays.
  EXPECT_EQ(utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

TEST(PlatformCodepage, AsciiWidensUnitForUnit) {
  EXPECT_EQ(asciiToUtf16("-12 /install"), u"-12 /install");
  EXPECT_EQ(asciiToUtf16(""), u"");
  EXPECT_EQ(asciiToUtf16("1\xD6"), u"1\uFFFD");  // a GBK lead byte is no ASCII
}

}  // namespace
}  // namespace orlaven::platform
