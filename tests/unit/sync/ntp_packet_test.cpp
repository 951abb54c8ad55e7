// Fixed-point fractions, the request layout and the offset arithmetic.
#include "sync/ntp_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "support/fake_clock.h"
#include "util/byte_io.h"

namespace orlaven {
namespace {

TEST(NtpFraction, FromMicrosecondsMatchesTheFixedPointValues) {
  struct Case {
    std::uint32_t us;
    std::uint32_t fraction;
  };
  for (const Case& c :
       std::vector<Case>{{0, 0}, {500000, 2147483642u}, {999000, 4290672317u}, {1000, 4294967u}}) {
    EXPECT_EQ(fractionFromMicroseconds(c.us), c.fraction) << "us=" << c.us;
  }
}

TEST(NtpFraction, ToMicrosecondsMatchesTheFixedPointValues) {
  struct Case {
    std::uint32_t fraction;
    std::uint32_t us;
  };
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {1u << 31, 500000},
                                         {1u << 30, 250000},
                                         {0xFFFFFFFFu, 999999},
                                         {4294967u, 1048}}) {
    EXPECT_EQ(microsecondsFromFraction(c.fraction), c.us) << "fraction=" << c.fraction;
  }
}

TEST(NtpFraction, EveryMillisecondSurvivesTheRoundTripWithinTheStatedError) {
  for (std::uint32_t ms = 0; ms < 1000; ++ms) {
    const std::uint32_t us = ms * 1000;
    const std::uint32_t back = microsecondsFromFraction(fractionFromMicroseconds(us));
    EXPECT_LE(back, 999999u);
    EXPECT_LE(std::abs(static_cast<long>(back) - static_cast<long>(us)), 380) << "ms=" << ms;
  }
}

TEST(NtpOffset, WholeSecondsTruncateTowardZero) {
  struct Case {
    std::int64_t doubled;
    std::int32_t seconds;
  };
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {1999999, 0},
                                         {-1999999, 0},
                                         {2000000, 1},
                                         {-2000000, -1},
                                         {-4000001, -2},
                                         {7000000, 3},
                                         {-7000000, -3},
                                         {2000000LL * 2147483647 + 1999999, 2147483647},
                                         {-2000000LL * 2147483648LL - 1999999, -2147483647 - 1}}) {
    const auto seconds = offsetSecondsFrom(c.doubled);
    ASSERT_TRUE(seconds.has_value()) << "D=" << c.doubled;
    EXPECT_EQ(*seconds, c.seconds) << "D=" << c.doubled;
  }
}

TEST(NtpOffset, WholeSecondsBeyond32BitsAreRefused) {
  for (const std::int64_t doubled : std::vector<std::int64_t>{
           2000000LL * 2147483648LL, -2000000LL * 2147483649LL,
           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_FALSE(offsetSecondsFrom(doubled).has_value()) << "D=" << doubled;
  }
}

// 2024-03-05 09:07:02 UTC in seconds since 1970.
constexpr std::int64_t kMarch5UnixSeconds = 1709629622;

TEST(NtpRequest, FixedHeadZeroMiddleAndTheGivenTransmitTimestamp) {
  const NtpPacket request = buildNtpRequest(0x0123456789ABCDEFu);
  const std::vector<std::uint8_t> head(request.begin(), request.begin() + 12);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x1B, 0x00, 0x04, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00,
                                             0x01, 0x00, 0x00}));
  for (std::size_t i = 12; i < 40; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
  EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 40, request.end()),
            (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

// A reply whose timestamps are given as seconds since 1970 plus microseconds.
struct Stamp {
  std::int64_t unixSeconds;
  std::uint32_t fraction;
};

std::vector<std::uint8_t> reply(Stamp t1, Stamp t2, Stamp t3, std::uint8_t first = 0x1C) {
  ByteWriter w;
  w.u8(first);
  for (int i = 1; i < 24; ++i) w.u8(0);
  for (const Stamp& s : {t1, t2, t3}) {
    w.u32be(static_cast<std::uint32_t>(s.unixSeconds) + kNtpEpochDelta);
    w.u32be(s.fraction);
  }
  return w.take();
}

TEST(NtpReply, TimestampsBecomeMicrosecondsSince1970) {
  const auto bytes = reply({kMarch5UnixSeconds, 1u << 31}, {kMarch5UnixSeconds + 1, 0},
                           {kMarch5UnixSeconds + 2, 1u << 30});
  const auto times = decodeNtpReply(bytes);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->originate, static_cast<std::uint64_t>(kMarch5UnixSeconds) * 1000000 + 500000);
  EXPECT_EQ(times->receive, static_cast<std::uint64_t>(kMarch5UnixSeconds + 1) * 1000000);
  EXPECT_EQ(times->transmit, static_cast<std::uint64_t>(kMarch5UnixSeconds + 2) * 1000000 + 250000);
}

TEST(NtpReply, FewerThan48BytesAreNotDecoded) {
  auto bytes = reply({kMarch5UnixSeconds, 0}, {kMarch5UnixSeconds, 0}, {kMarch5UnixSeconds, 0});
  bytes.pop_back();
  EXPECT_FALSE(decodeNtpReply(bytes).has_value());
  EXPECT_FALSE(decodeNtpReply({}).has_value());
}

TEST(NtpReply, OffsetAndRoundTripFromTheFourTimestamps) {
  struct Case {
    const char* what;
    Stamp t1, t2, t3;
    ClockReading t4;
    std::int32_t seconds;
    std::int64_t halfMicroseconds;
    std::int64_t delayMicroseconds;
  };
  const std::int64_t s = kMarch5UnixSeconds;
  const std::vector<Case> cases{
      // T2 - T1 == T4 - T3: no offset, whatever the delay.
      {"symmetric", {s, 0}, {s, 1u << 31}, {s + 1, 0}, {s + 1, 500000}, 0, 0, 1000000},
      // Server 10.3 s ahead, 0.2 s each way.
      {"ahead 10.5",
       {s, 0},
       {s + 10, 1u << 31},
       {s + 10, 1u << 31},
       {s, 400000},
       10,
       10300000,
       400000},
      // Server 10.5 s behind: -10.5 truncates toward zero to -10.
      {"behind 10.5", {s, 0}, {s - 11, 1u << 31}, {s - 11, 1u << 31}, {s, 0}, -10, -10500000, 0},
      // The server's seconds wrap to NTP era 1 (2036-02-07 06:28:16 UTC) between T1 and T2.
      {"across 2036",
       {2085978495, 0},
       {2085978497, 0},
       {2085978497, 0},
       {2085978496, 0},
       1,
       1500000,
       1000000},
      // Local clock past 2038-01-19 03:14:07: T4 keeps its 64-bit seconds.
      {"after 2038",
       {2147483748, 0},
       {2147483751, 0},
       {2147483751, 0},
       {2147483749, 0},
       2,
       2500000,
       1000000},
  };
  for (const Case& c : cases) {
    const auto times = decodeNtpReply(reply(c.t1, c.t2, c.t3));
    ASSERT_TRUE(times.has_value()) << c.what;
    const std::int64_t t4 = microsecondsOf(c.t4);
    const std::int64_t doubled = doubledOffsetMicroseconds(*times, t4);
    EXPECT_EQ(doubled / 2, c.halfMicroseconds) << c.what;
    EXPECT_EQ(offsetSecondsFrom(doubled), c.seconds) << c.what;
    EXPECT_EQ(roundTripMicroseconds(*times, t4), c.delayMicroseconds) << c.what;
  }
}

// A healthy reply to `request`, changed by `edit`: each case breaks one rule.
TEST(NtpReplyCheck, OnlyRepliesThatCanBeRightAreUsable) {
  const NtpPacket request = buildNtpRequest(0x8000000000000001u);
  const auto healthy = [&] {
    std::vector<std::uint8_t> r = reply({0, 0}, {kMarch5UnixSeconds, 0}, {kMarch5UnixSeconds, 1});
    std::copy(request.begin() + 40, request.end(), r.begin() + 24);  // originate = our transmit
    r[1] = 1;
    return r;
  };
  struct Case {
    const char* what;
    void (*edit)(std::vector<std::uint8_t>&);
    ReplyCheck check;
  };
  const std::vector<Case> cases{
      {"healthy", [](std::vector<std::uint8_t>&) {}, ReplyCheck::Usable},
      {"leap indicator 2, version 4", [](std::vector<std::uint8_t>& r) { r[0] = 0xA4; },
       ReplyCheck::Usable},
      {"version 0", [](std::vector<std::uint8_t>& r) { r[0] = 0x04; }, ReplyCheck::Usable},
      {"stratum 15", [](std::vector<std::uint8_t>& r) { r[1] = 15; }, ReplyCheck::Usable},
      {"transmit only its last bit",
       [](std::vector<std::uint8_t>& r) {
         std::fill(r.begin() + 40, r.end() - 1, 0);
         r[47] = 1;
       },
       ReplyCheck::Usable},
      {"longer than 48 bytes", [](std::vector<std::uint8_t>& r) { r.resize(60, 0xEE); },
       ReplyCheck::Usable},
      {"47 bytes", [](std::vector<std::uint8_t>& r) { r.pop_back(); }, ReplyCheck::TooShort},
      {"leap indicator 3", [](std::vector<std::uint8_t>& r) { r[0] = 0xDC; },
       ReplyCheck::NotSynchronised},
      {"mode 3, client", [](std::vector<std::uint8_t>& r) { r[0] = 0x1B; },
       ReplyCheck::NotServerMode},
      {"mode 5, broadcast", [](std::vector<std::uint8_t>& r) { r[0] = 0x1D; },
       ReplyCheck::NotServerMode},
      {"first byte 0", [](std::vector<std::uint8_t>& r) { r[0] = 0; }, ReplyCheck::NotServerMode},
      {"stratum 0, kiss-o'-death", [](std::vector<std::uint8_t>& r) { r[1] = 0; },
       ReplyCheck::BadStratum},
      {"stratum 16", [](std::vector<std::uint8_t>& r) { r[1] = 16; }, ReplyCheck::BadStratum},
      {"transmit zero", [](std::vector<std::uint8_t>& r) { std::fill(r.begin() + 40, r.end(), 0); },
       ReplyCheck::ZeroTransmit},
      {"originate zero",
       [](std::vector<std::uint8_t>& r) { std::fill(r.begin() + 24, r.begin() + 32, 0); },
       ReplyCheck::OriginateMismatch},
      {"originate first byte altered", [](std::vector<std::uint8_t>& r) { r[24] ^= 0x80; },
       ReplyCheck::OriginateMismatch},
      {"originate last bit altered", [](std::vector<std::uint8_t>& r) { r[31] ^= 0x01; },
       ReplyCheck::OriginateMismatch},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> r = healthy();
    c.edit(r);
    EXPECT_EQ(checkNtpReply(r, request), c.check) << c.what;
  }
}

TEST(NtpClockReading, SecondsAndMicrosecondsOfTheUtcReading) {
  test::FakeClock clock;
  clock.freeze(platform::CalendarTime{2040, 6, 1, 12, 0, 30, 250, 5});
  const ClockReading reading = readUtcClock(clock);
  EXPECT_EQ(reading.seconds, 2222164830);  // beyond 2^31
  EXPECT_EQ(reading.microseconds, 250000);
}

}  // namespace
}  // namespace orlaven
