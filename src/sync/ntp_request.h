// The SNTP request as it is sent: a transmit timestamp nobody can guess, and
// the send time kept here instead of on the wire.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "sync/ntp_packet.h"

namespace orlaven {

// 64 bits from the system's random source (std::random_device: the CRT's
// rand_s, which is RtlGenRandom, on Windows; the kernel's on Linux), never
// all zero (a zero originate would read as "no request" to a server).
std::uint64_t randomTransmitTimestamp();

// A request ready to go: its transmit timestamp (bytes 40-47) is random, so
// it tells nothing of this machine's clock and a reply's originate must
// repeat exactly these 64 bits to be ours; T1, the local time of sending in
// microseconds since 1970 (UTC), is kept here for the offset arithmetic.
struct SentRequest {
  NtpPacket packet{};
  std::int64_t sentMicroseconds = 0;
};

// Draws the transmit timestamp first, then reads the clock for T1, so that
// only the send itself lies between the reading and the departure.
SentRequest newNtpRequest(platform::Clock& clock);

}  // namespace orlaven
