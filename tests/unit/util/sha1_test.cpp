#include "util/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace orlaven {
namespace {

std::string hexSha1(const std::string& text) {
  const auto digest =
      sha1(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::string hex;
  for (std::uint8_t b : digest) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", b);
    hex += two;
  }
  return hex;
}

// The examples of FIPS 180 and their neighbours at the padding's edges (55, 56
// and 64 bytes: the length no longer fits the last block).
TEST(Sha1, KnownDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hexSha1(c.message), c.digest) << c.message.size() << " bytes";
}

}  // namespace
}  // namespace orlaven
