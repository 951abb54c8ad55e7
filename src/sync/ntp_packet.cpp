#include "sync/ntp_packet.h"

#include <limits>

#include "util/byte_io.h"

namespace orlaven {
namespace {

// 64-bit NTP timestamp: 32-bit seconds since 1900, then a 32-bit fraction in
// units of 2^-32 s; both big-endian.
std::uint64_t timestampMicroseconds(ByteReader& reader) {
  const std::uint32_t ntpSeconds = reader.u32be();
  const std::uint32_t fraction = reader.u32be();
  // s = (ntpSeconds + 2085978496) mod 2^32, seconds since 1970 as unsigned
  const std::uint32_t unixSeconds = ntpSeconds + kNtpToUnixSeconds;
  // T = s x 1000000 + us(fraction), unsigned 64-bit
  return std::uint64_t{unixSeconds} * 1000000u + microsecondsFromFraction(fraction);
}

}  // namespace

ClockReading readUtcClock(platform::Clock& clock) {
  const std::int64_t us = clock.readUtcMicroseconds();
  // Whole seconds toward minus infinity, so the microseconds stay 0 to 999999.
  const std::int64_t seconds = platform::floorDiv(us, 1000000);
  return ClockReading{seconds, static_cast<std::int32_t>(us - seconds * 1000000)};
}

std::uint32_t fractionFromMicroseconds(std::uint32_t us) {
  // f = 4294 x us + ((1981 x us) >> 11)  ~  us x 2^32 / 10^6, from below.
  // For us <= 999000 neither product nor the sum leaves 32 bits.
  return 4294u * us + ((1981u * us) >> 11);
}

std::uint32_t microsecondsFromFraction(std::uint32_t f) {
  // us = (f >> 12) - 759 x (((f >> 10) + 32768) >> 16)  ~  f x 10^6 / 2^32,
  // unsigned 32-bit throughout; 0 to 999999.
  return (f >> 12) - 759u * (((f >> 10) + 32768u) >> 16);
}

// Request layout, 48 bytes, multi-byte fields big-endian:
//   0       1B  leap 0, version 3, mode 3 (client)
//   1       00  stratum
//   2       04  poll
//   3       FA  precision (-6)
//   4-7     00 01 00 00  root delay, 1.0 s in 16.16
//   8-11    00 01 00 00  root dispersion, 1.0 s
//   12-39   zero (reference id, reference, originate and receive timestamps)
//   40-47   transmit timestamp: `transmit`, whatever it holds
NtpPacket buildNtpRequest(std::uint64_t transmit) {
  ByteWriter writer;
  writer.u32be(0x1B0004FAu);
  writer.u32be(0x00010000u);
  writer.u32be(0x00010000u);
  for (int i = 12; i < 40; ++i) writer.u8(0);
  writer.u32be(static_cast<std::uint32_t>(transmit >> 32));
  writer.u32be(static_cast<std::uint32_t>(transmit));

  NtpPacket packet{};
  const auto& bytes = writer.data();
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = bytes[i];
  return packet;
}

// Reply fields checked:
//   0      leap indicator (bits 7-6) not 3; mode (bits 2-0) 4, server;
//          the version (bits 5-3) is not checked
//   1      stratum 1 to 15
//   24-31  originate: byte for byte the transmit timestamp of our request
//   40-47  transmit: not zero
ReplyCheck checkNtpReply(std::span<const std::uint8_t> reply, const NtpPacket& request) {
  if (reply.size() < kNtpPacketSize) return ReplyCheck::TooShort;
  if ((reply[0] >> 6) == 3) return ReplyCheck::NotSynchronised;
  if ((reply[0] & 0x07) != 4) return ReplyCheck::NotServerMode;
  if (reply[1] < 1 || reply[1] > 15) return ReplyCheck::BadStratum;
  bool transmitZero = true;
  for (std::size_t i = 40; i < 48; ++i) transmitZero = transmitZero && reply[i] == 0;
  if (transmitZero) return ReplyCheck::ZeroTransmit;
  for (std::size_t i = 0; i < 8; ++i) {
    if (reply[24 + i] != request[40 + i]) return ReplyCheck::OriginateMismatch;
  }
  return ReplyCheck::Usable;
}

// Reply fields used: 24-31 originate (T1),
// 32-39 receive (T2), 40-47 transmit (T3).
std::optional<NtpReplyTimes> decodeNtpReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < kNtpPacketSize) return std::nullopt;
  ByteReader reader(reply.subspan(24, 24));
  NtpReplyTimes times;
  times.originate = timestampMicroseconds(reader);
  times.receive = timestampMicroseconds(reader);
  times.transmit = timestampMicroseconds(reader);
  if (!reader.ok()) return std::nullopt;
  return times;
}

std::int64_t microsecondsOf(const ClockReading& reading) {
  // T4 = seconds x 1000000 + microseconds, signed 64-bit
  return reading.seconds * 1000000 + reading.microseconds;
}

std::int64_t doubledOffsetMicroseconds(const NtpReplyTimes& times, std::int64_t arrival) {
  // D = (T2 - T1) + (T3 - T4), in 64-bit two's complement, read as signed
  const std::uint64_t d =
      (times.receive - times.originate) + (times.transmit - static_cast<std::uint64_t>(arrival));
  return static_cast<std::int64_t>(d);
}

std::int64_t roundTripMicroseconds(const NtpReplyTimes& times, std::int64_t arrival) {
  // delay = (T4 - T1) - (T3 - T2), in 64-bit two's complement, read as signed
  const std::uint64_t d =
      (static_cast<std::uint64_t>(arrival) - times.originate) - (times.transmit - times.receive);
  return static_cast<std::int64_t>(d);
}

std::optional<std::int32_t> offsetSecondsFrom(std::int64_t doubledOffset) {
  // offset = (D / 2) / 1000000, both divisions truncating toward zero
  const std::int64_t seconds = doubledOffset / 2 / 1000000;
  if (seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(seconds);
}

}  // namespace orlaven
