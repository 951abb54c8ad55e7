// The reply arithmetic against an exact 128-bit reference: the fraction
// conversions, the decoded timestamps, the doubled offset, the round trip and
// the whole seconds of the offset.
//
// Input: 48 bytes of reply, then 8 bytes of arrival time (T4, microseconds,
// little-endian, any 64-bit value) and 4 bytes of microseconds to convert.
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz_check.h"
#include "sync/ntp_packet.h"

namespace {

using i128 = __int128;

std::uint64_t load(const std::uint8_t* p, int width, bool bigEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    v |= std::uint64_t{p[i]} << (8 * (bigEndian ? width - 1 - i : i));
  }
  return v;
}

// Exact: floor(f x 10^6 / 2^32).
i128 exactMicroseconds(std::uint32_t f) {
  return (i128{f} * 1000000) >> 32;
}

// Exact: floor(us x 2^32 / 10^6).
i128 exactFraction(std::uint32_t us) {
  return (i128{us} << 32) / 1000000;
}

// Reference timestamp: ((seconds + 2085978496) mod 2^32) x 10^6 + exact microseconds.
i128 exactTimestamp(const std::uint8_t* p) {
  const std::uint32_t seconds = static_cast<std::uint32_t>(load(p, 4, true));
  const std::uint32_t fraction = static_cast<std::uint32_t>(load(p + 4, 4, true));
  const std::uint32_t unixSeconds = seconds + orlaven::kNtpToUnixSeconds;
  return i128{unixSeconds} * 1000000 + exactMicroseconds(fraction);
}

// The low 64 bits of `v`, read as signed: what 64-bit two's complement keeps.
std::int64_t wrap64(i128 v) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<unsigned __int128>(v)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlaven;
  if (size < 60) return 0;
  const std::uint8_t* reply = data;
  const std::int64_t arrival = static_cast<std::int64_t>(load(data + 48, 8, false));
  const std::uint32_t us = static_cast<std::uint32_t>(load(data + 56, 4, false)) % 1000000;

  // Microseconds to fraction: from below, at most 11 units short.
  const i128 fraction = fractionFromMicroseconds(us);
  FUZZ_CHECK(fraction <= exactFraction(us));
  FUZZ_CHECK(exactFraction(us) - fraction <= 11);

  // Fraction to microseconds: 0 to 999999, within 380 us of the exact value.
  const std::uint32_t anyFraction = static_cast<std::uint32_t>(load(data + 44, 4, true));
  const i128 back = microsecondsFromFraction(anyFraction);
  FUZZ_CHECK(back >= 0 && back <= 999999);
  FUZZ_CHECK(back - exactMicroseconds(anyFraction) <= 380);
  FUZZ_CHECK(exactMicroseconds(anyFraction) - back <= 380);

  const std::optional<NtpReplyTimes> times = decodeNtpReply(std::span(reply, 48));
  FUZZ_CHECK(times.has_value());
  const i128 t1 = exactTimestamp(reply + 24);
  const i128 t2 = exactTimestamp(reply + 32);
  const i128 t3 = exactTimestamp(reply + 40);
  FUZZ_CHECK(i128{times->originate} - t1 <= 380 && t1 - i128{times->originate} <= 380);
  FUZZ_CHECK(i128{times->receive} - t2 <= 380 && t2 - i128{times->receive} <= 380);
  FUZZ_CHECK(i128{times->transmit} - t3 <= 380 && t3 - i128{times->transmit} <= 380);

  // With the decoded timestamps as given, D and the round trip are exact in
  // 128 bits; 64-bit arithmetic must give their two's-complement remainder
  // (the value itself whenever it fits).
  const i128 o = times->originate, r = times->receive, t = times->transmit, a = arrival;
  const i128 doubled = (r - o) + (t - a);
  const i128 roundTrip = (a - o) - (t - r);
  const std::int64_t d = doubledOffsetMicroseconds(*times, arrival);
  FUZZ_CHECK(d == wrap64(doubled));
  FUZZ_CHECK(roundTripMicroseconds(*times, arrival) == wrap64(roundTrip));

  // Whole seconds: D / 2 / 10^6, truncated toward zero, when they fit 32 bits.
  const i128 seconds = i128{d} / 2 / 1000000;
  const std::optional<std::int32_t> offset = offsetSecondsFrom(d);
  const bool fits = seconds >= std::numeric_limits<std::int32_t>::min() &&
                    seconds <= std::numeric_limits<std::int32_t>::max();
  FUZZ_CHECK(offset.has_value() == fits);
  if (offset) FUZZ_CHECK(i128{*offset} == seconds);
  return 0;
}
