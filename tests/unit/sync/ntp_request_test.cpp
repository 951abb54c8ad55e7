// The request's transmit timestamp tells nothing of the clock, and only a
// reply that repeats it bit for bit is ours.
#include "sync/ntp_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "support/fake_clock.h"
#include "util/byte_io.h"

namespace orlaven {
namespace {

std::uint64_t transmitOf(const NtpPacket& request) {
  ByteReader reader(std::span<const std::uint8_t>(request).subspan(40, 8));
  const std::uint64_t high = reader.u32be();
  return (high << 32) | reader.u32be();
}

// Many requests as the exchange builds them: none carries the clock's time
// (the seconds since 1900, or the fraction of the microseconds, of the very
// reading kept as T1), no two alike, and every one of the 64 bits varies. A
// source that repeats itself (a generator restarted with one seed for each
// new device, as some older Windows runtimes did) gives equal values.
TEST(NtpRequestTransmit, IsRandomAndNotTheClocksTime) {
  test::FakeClock clock;
  constexpr int kRequests = 2000;
  std::set<std::uint64_t> seen;
  std::array<int, 64> setCount{};
  int secondsMatches = 0, fractionMatches = 0;
  for (int i = 0; i < kRequests; ++i) {
    const std::int64_t before = clock.readUtcMicroseconds();
    const SentRequest sent = newNtpRequest(clock);
    const std::int64_t after = clock.readUtcMicroseconds();
    // T1 is the clock read while the request was made.
    EXPECT_GE(sent.sentMicroseconds, before);
    EXPECT_LE(sent.sentMicroseconds, after);

    const std::uint64_t transmit = transmitOf(sent.packet);
    const std::int64_t seconds = platform::floorDiv(sent.sentMicroseconds, 1000000);
    const auto us = static_cast<std::uint32_t>(sent.sentMicroseconds - seconds * 1000000);
    if (static_cast<std::uint32_t>(transmit >> 32) ==
        static_cast<std::uint32_t>(seconds) + kNtpEpochDelta)
      ++secondsMatches;
    if (static_cast<std::uint32_t>(transmit) == fractionFromMicroseconds(us)) ++fractionMatches;
    seen.insert(transmit);
    for (int bit = 0; bit < 64; ++bit) setCount[bit] += static_cast<int>((transmit >> bit) & 1);
  }
  EXPECT_EQ(secondsMatches, 0);
  EXPECT_EQ(fractionMatches, 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRequests));
  // Each bit is set in about half the requests (binomial: mean 1000, standard
  // deviation 22); 700 to 1300 is far beyond chance for a fair source, and
  // a stuck bit, or a field left to the clock, falls outside.
  for (int bit = 0; bit < 64; ++bit) {
    EXPECT_GT(setCount[bit], 700) << "bit " << bit;
    EXPECT_LT(setCount[bit], 1300) << "bit " << bit;
  }
}

// A healthy reply to `request`: originate = the request's transmit timestamp.
std::vector<std::uint8_t> echoOf(const NtpPacket& request) {
  ByteWriter w;
  w.u8(0x1C);  // leap 0, version 3, server
  w.u8(1);     // stratum
  for (int i = 2; i < 24; ++i) w.u8(0);
  std::vector<std::uint8_t> reply = w.take();
  reply.insert(reply.end(), request.begin() + 40, request.end());
  for (int i = 0; i < 16; ++i) reply.push_back(static_cast<std::uint8_t>(0x40 + i));
  return reply;
}

TEST(NtpRequestTransmit, AReplyWhoseOriginateDiffersInAnyBitIsRefused) {
  test::FakeClock clock;
  for (int round = 0; round < 20; ++round) {
    const SentRequest sent = newNtpRequest(clock);
    const std::vector<std::uint8_t> healthy = echoOf(sent.packet);
    ASSERT_EQ(checkNtpReply(healthy, sent.packet), ReplyCheck::Usable);
    for (int bit = 0; bit < 64; ++bit) {
      std::vector<std::uint8_t> forged = healthy;
      forged[24 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_EQ(checkNtpReply(forged, sent.packet), ReplyCheck::OriginateMismatch) << "bit " << bit;
    }
    // A forger who knows the clock to the microsecond: its time is no originate.
    std::vector<std::uint8_t> guessed = healthy;
    const std::int64_t seconds = platform::floorDiv(sent.sentMicroseconds, 1000000);
    ByteWriter stamp;
    stamp.u32be(static_cast<std::uint32_t>(seconds) + kNtpEpochDelta);
    stamp.u32be(fractionFromMicroseconds(
        static_cast<std::uint32_t>(sent.sentMicroseconds - seconds * 1000000)));
    const std::vector<std::uint8_t> guess = stamp.take();
    std::copy(guess.begin(), guess.end(), guessed.begin() + 24);
    EXPECT_EQ(checkNtpReply(guessed, sent.packet), ReplyCheck::OriginateMismatch);
  }
}

}  // namespace
}  // namespace orlaven
