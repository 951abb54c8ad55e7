#include "config/archive_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orlaven {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string readBack(const Bytes& bytes, bool& ok, std::size_t& remaining) {
  ByteReader in(bytes);
  std::string text = "stale";
  ok = readArchiveString(in, text);
  remaining = in.remaining();
  EXPECT_EQ(ok, in.ok());
  return text;
}

struct WrittenPrefix {
  std::size_t length;
  Bytes prefix;
};

TEST(ArchiveStringTest, WriterPicksTheShortestPrefixAndTheReaderTakesItBack) {
  const std::vector<WrittenPrefix> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {256, {0xFF, 0x00, 0x01}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);

    ByteWriter out;
    writeArchiveString(out, text);
    const Bytes& written = out.data();
    ASSERT_EQ(written.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(c.prefix.size())), c.prefix);

    bool ok = false;
    std::size_t remaining = 1;
    EXPECT_EQ(readBack(written, ok, remaining), text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(remaining, 0u);
  }
}

TEST(ArchiveStringTest, WriterKeepsGbkBytesUnchanged) {
  const std::string password = "\xC3\xDC\xC2\xEB";  // 密码
  ByteWriter out;
  writeArchiveString(out, password);
  EXPECT_EQ(out.data(), (Bytes{0x04, 0xC3, 0xDC, 0xC2, 0xEB}));
}

struct ReadCase {
  const char* what;
  Bytes bytes;
  std::string text;
  std::size_t left;  // bytes after the string
};

TEST(ArchiveStringTest, ReaderAcceptsEveryPrefixForm) {
  // 密 is U+5BC6, 码 is U+7801; in GBK C3 DC and C2 EB.
  const std::string mima = "\xC3\xDC\xC2\xEB";
  const std::vector<ReadCase> cases = {
      {"2-byte characters, 1-byte length",
       {0xFF, 0xFE, 0xFF, 0x02, 0xC6, 0x5B, 0x01, 0x78}, mima, 0},
      {"2-byte characters, 16-bit length",
       {0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 0xC6, 0x5B, 0x01, 0x78}, mima, 0},
      {"2-byte characters, 32-bit length",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0xC6, 0x5B, 0x01, 0x78}, mima, 0},
      {"2-byte ASCII characters", {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0, '1', 0}, "ab1", 0},
      {"2-byte characters, empty", {0xFF, 0xFE, 0xFF, 0x00}, "", 0},
      {"1-byte characters, 16-bit length for a short string", {0xFF, 0x03, 0x00, 'a', 'b', 'c'}, "abc", 0},
      {"1-byte characters, 32-bit length", {0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, "abc", 0},
      {"1-byte characters, 64-bit length",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}, "hi", 0},
      {"bytes after the string stay unread", {0x02, 'o', 'k', 0x55, 0x66}, "ok", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    std::size_t remaining = 99;
    EXPECT_EQ(readBack(c.bytes, ok, remaining), c.text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(remaining, c.left);
  }
}

TEST(ArchiveStringTest, ReaderFailsCleanlyOnShortOrImpossibleLengths) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"nothing at all", {}},
      {"escape without its 16-bit length", {0xFF}},
      {"half a 16-bit length", {0xFF, 0x10}},
      {"16-bit escape without its 32-bit length", {0xFF, 0xFF, 0xFF, 0x03, 0x00}},
      {"32-bit escape without its 64-bit length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"wide marker without its length", {0xFF, 0xFE, 0xFF}},
      {"1-byte length, fewer bytes follow", {0x05, 'a', 'b', 'c'}},
      {"16-bit length, fewer bytes follow", {0xFF, 0x00, 0x01, 'a'}},
      {"largest 32-bit length, nothing follows", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"64-bit length beyond 32 bits whose low half is small",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 'h', 'i'}},
      {"64-bit length of 2^64-1",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"2-byte characters, an odd byte short", {0xFF, 0xFE, 0xFF, 0x02, 0xC6, 0x5B, 0x01}},
      {"2-byte characters, byte count beyond 32 bits",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 'a', 0}},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    bool ok = true;
    std::size_t remaining = 99;
    EXPECT_EQ(readBack(bytes, ok, remaining), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(remaining, 0u);
  }
}

}  // namespace
}  // namespace orlaven
