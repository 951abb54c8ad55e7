// The SNTP request and reply of one client exchange, and the integer time
// arithmetic that turns the four timestamps into a clock offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/clock.h"

namespace orlaven {

constexpr std::size_t kNtpPacketSize = 48;
using NtpPacket = std::array<std::uint8_t, kNtpPacketSize>;

// 1900-01-01 to 1970-01-01 in seconds. Seconds since 1970 become NTP seconds by
// adding it modulo 2^32; NTP seconds become seconds since 1970 by adding its
// complement 2085978496 modulo 2^32.
constexpr std::uint32_t kNtpEpochDelta = 2208988800u;
constexpr std::uint32_t kNtpToUnixSeconds = 2085978496u;

// This machine's clock, read in UTC, as seconds since 1970 and microseconds.
// Seconds are 64-bit so the arithmetic stays right after 2038.
struct ClockReading {
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;  // 0 to 999999
};

// Reads the machine's clock once, straight from its UTC timeline: no local
// calendar and no daylight-saving guess lies on the way.
ClockReading readUtcClock(platform::Clock& clock);

// Microseconds (0 to 999999) to a 32-bit NTP fraction, approximated from below.
std::uint32_t fractionFromMicroseconds(std::uint32_t microseconds);

// A 32-bit NTP fraction to microseconds, 0 to 999999, within about 380 us.
std::uint32_t microsecondsFromFraction(std::uint32_t fraction);

// The 48-byte client request whose transmit timestamp (bytes 40-47) is
// `transmit`, big-endian. The exchange puts random bits there and keeps the
// time of sending to itself (see ntp_request.h).
NtpPacket buildNtpRequest(std::uint64_t transmit);

// Why a time reply is refused; Usable when it may be evaluated. The one list
// of the reasons: the log line and orlaven-check name each with its texts
// (refusalTexts, messages.h).
enum class ReplyCheck {
  Usable,
  TooShort,           // fewer than 48 bytes
  NotSynchronised,    // leap indicator 3: the server's clock is not synchronised
  NotServerMode,      // mode other than 4 (server)
  BadStratum,         // stratum 0 (kiss-o'-death) or 16 and above
  ZeroTransmit,       // transmit timestamp zero: the server sent no time
  OriginateMismatch,  // originate is not, bit for bit, our request's transmit timestamp:
                      // stale, replayed or forged
  // Evaluated, but its offset or the time it gives is beyond what the clock
  // takes: the exchange's verdict, never checkNtpReply's.
  OffsetOutOfRange,
};

// Checks a received reply (`reply` holds only the bytes received) against the
// request sent in the same call. The version field is not checked.
ReplyCheck checkNtpReply(std::span<const std::uint8_t> reply, const NtpPacket& request);

// T1 (originate), T2 (receive) and T3 (transmit) of a reply, in microseconds
// since 1970. The exchange replaces the decoded originate with the send time
// it kept: on the wire T1 is random bits, not a time.
struct NtpReplyTimes {
  std::uint64_t originate = 0;
  std::uint64_t receive = 0;
  std::uint64_t transmit = 0;
};

// Decodes the three timestamps of a reply; nothing when `reply` is shorter
// than 48 bytes.
std::optional<NtpReplyTimes> decodeNtpReply(std::span<const std::uint8_t> reply);

// T4: the reading in microseconds since 1970.
std::int64_t microsecondsOf(const ClockReading& reading);

// D = (T2 - T1) + (T3 - T4), microseconds: twice the server's lead on the local clock.
std::int64_t doubledOffsetMicroseconds(const NtpReplyTimes& times, std::int64_t arrival);

// Round trip (T4 - T1) - (T3 - T2), microseconds.
std::int64_t roundTripMicroseconds(const NtpReplyTimes& times, std::int64_t arrival);

// D / 2 / 1000000, each division truncating toward zero; nothing when the
// whole seconds do not fit in 32 bits.
std::optional<std::int32_t> offsetSecondsFrom(std::int64_t doubledOffset);

}  // namespace orlaven
