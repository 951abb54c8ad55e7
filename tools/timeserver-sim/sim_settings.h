// What the simulated time server answers, changeable with words of the form
// name=value on the command line and over the control port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/ipv4_text.h"

namespace timeserver_sim {

using Address = orlaven::util::Ipv4Octets;
// Addresses in dotted-decimal text, read and written as everywhere else.
using orlaven::util::formatIpv4;
using orlaven::util::isLoopback;
using orlaven::util::parseIpv4;

// What the SNTP reply carries as its originate timestamp (bytes 24-31).
enum class Originate {
  Echo,      // the request's transmit timestamp, as a server should
  Zero,      // zeros
  Altered,   // the request's transmit timestamp with the last bit flipped
  Replayed,  // the transmit timestamp of the request before this one
};

// What each request also draws from the service's own socket (the server's
// own address and port) before its reply: datagrams that must not pass for it.
enum class NtpForgery {
  None,
  Junk,       // 48 bytes of 0xA5: mode 5, not a server reply
  Short,      // a reply a day ahead, cut to 47 bytes
  Originate,  // a whole reply a day ahead whose originate has its last bit flipped
};
enum class StatusForgery {
  None,
  Short,  // a healthy-looking reply (status 1, 99 satellites) cut to 5 bytes
  Long,   // the same reply with a seventh byte
};

struct SimSettings {
  std::uint8_t status = 1;      // status byte of the port-37 reply; 1 means valid
  std::uint8_t satellites = 8;  // satellite count of the port-37 reply
  std::uint32_t word = 0;       // the 32-bit word that leads the port-37 reply (clients ignore it)
  std::int64_t offsetSeconds = 0;  // server clock minus real UTC, floor part in seconds
  std::int32_t offsetNanos = 0;    // and its fraction, 0 to 999999999 nanoseconds
  std::uint32_t delayMs = 0;       // each reply is held this long
  // The SNTP receive timestamp (T2) is taken this long before the request
  // arrived, so that T3 - T2 exceeds the round trip: the client's computed
  // delay turns negative, as with a real server whose timestamps cross ours.
  std::uint32_t receiveEarlyMs = 0;
  bool silentStatus = false;     // no reply on port 37
  bool silentNtp = false;        // no reply on port 123
  std::size_t statusLength = 6;  // port-37 reply cut or padded with zeros to this length
  std::uint8_t ntpFirstByte =
      0x1C;                   // LI 0, version 3, mode 4 (server); leap= and mode= change its bits
  std::uint8_t stratum = 1;   // byte 1 of the SNTP reply
  bool zeroTransmit = false;  // transmit timestamp (bytes 40-47) all zero
  Originate originate = Originate::Echo;
  std::size_t ntpLength = 48;       // port-123 reply cut or padded with zeros to this length
  bool replyFromOtherPort = false;  // replies leave from an ephemeral port instead of 37/123
  std::optional<Address> replyFromAddress;  // replies leave from this loopback address instead
  std::optional<Address>
      strayFromAddress;             // each request also draws junk from this address at once
  bool strayFromOtherPort = false;  // ... and from another port of the server
  std::uint32_t flood = 0;  // each request also draws this many junk datagrams from one other
                            // port of the server's address, all sent before the reply
  NtpForgery forgeNtp = NtpForgery::None;
  StatusForgery forgeStatus = StatusForgery::None;
  std::uint32_t forgeCount = 1;     // forgeries per request, when a forge- kind is set
  std::uint32_t forgeSpreadMs = 0;  // spread evenly over this long from the request (0: at once)
  bool forgeOnly = false;           // the forgeries only: the real reply is never sent
};

constexpr std::size_t kMaxReplyLength = 65507;  // the largest UDP payload over IPv4

// Applies one "name=value" word. Empty on success, else why it was refused.
std::string applySetting(SimSettings& settings, std::string_view word);

// Every setting as name=value words, as "show" prints them.
std::string describe(const SimSettings& settings);

// "A.B.C.D" with four decimal octets 0-255.

// True for the names that take 0 or 1.
bool isSwitch(std::string_view name);
// True for every known setting name.
bool isSettingName(std::string_view name);

}  // namespace timeserver_sim
