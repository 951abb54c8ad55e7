// The one dotted-decimal reader of every program and tool: what it takes,
// what it refuses, and that what it takes is written back as it was given.
#include "util/ipv4_text.h"

#include <gtest/gtest.h>

namespace orlaven::util {
namespace {

TEST(Ipv4Text, CanonicalAddressesAreReadAndWrittenBack) {
  const struct {
    const char* text;
    Ipv4Octets octets;
  } cases[] = {
      {"127.0.0.1", {127, 0, 0, 1}},
      {"0.0.0.0", {0, 0, 0, 0}},
      {"255.255.255.255", {255, 255, 255, 255}},
      {"198.51.100.1", {198, 51, 100, 1}},
      {"127.0.40.12", {127, 0, 40, 12}},
      {"1.20.100.199", {1, 20, 100, 199}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Ipv4Octets> octets = parseIpv4(c.text);
    ASSERT_TRUE(octets.has_value());
    EXPECT_EQ(*octets, c.octets);
    EXPECT_EQ(formatIpv4(*octets), c.text);
  }
}

TEST(Ipv4Text, AnythingButFourPlainDecimalOctetsIsRefused) {
  const char* const refused[] = {
      // Leading zeros: inet_addr on Windows reads them as octal (010 = 8).
      "010.0.0.1",
      "127.0.0.01",
      "127.00.0.1",
      "127.0.000.1",
      "00.0.0.0",
      "0127.0.0.1",
      // Out of range.
      "256.0.0.1",
      "127.0.0.256",
      "999.1.1.1",
      "1000.0.0.1",
      // Empty octets, dots too few or too many.
      "",
      ".",
      "...",
      "127..0.1",
      ".127.0.0.1",
      "127.0.0.",
      "127.0.0.1.",
      "127.0.0",
      "127.0.0.1.2",
      // Spaces and signs.
      " 127.0.0.1",
      "127.0.0.1 ",
      "127. 0.0.1",
      "127.0.0.1\n",
      "+127.0.0.1",
      "127.-0.0.1",
      "127.0.+1.1",
      // Other forms some parsers take: hexadecimal, fewer parts, letters, another separator.
      "0x7f.0.0.1",
      "2130706433",
      "127.1",
      "127.0.0.a",
      "127,0,0,1",
      "127.0.0.1/8",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parseIpv4(text).has_value()) << '"' << text << '"';
  }
  // A zero byte inside the text is not its end.
  EXPECT_FALSE(parseIpv4(std::string_view("127.0.0.1\0", 10)).has_value());
}

}  // namespace
}  // namespace orlaven::util
