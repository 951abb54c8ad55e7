// One request to a time server and the wait for its reply: the part the
// status query (UDP 37) and the SNTP exchange (UDP 123) share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "config/settings.h"
#include "platform/udp.h"

namespace orlaven {

// How long a server has to answer, in all, strays included: 2 seconds.
inline constexpr std::chrono::microseconds kReplyWait{2000000};

// The primary's or the backup's form of something (a log line's catalogue entry).
template <class T>
constexpr T byRole(ServerRole role, T primary, T backup) {
  return role == ServerRole::Primary ? primary : backup;
}

enum class Asked {
  NoSocket,       // the socket layer or a socket could not be had; nothing was sent
  NotSent,        // the request did not go out whole
  NotWaitable,    // sent, but the socket could not wait without blocking: nothing received
  NoReply,        // nothing from the server within kReplyWait (strays dropped), or a wait error
  Refused,        // only datagrams the caller refused came from the server within kReplyWait
  ReceiveFailed,  // the server's datagram was there, but receiving it failed
  Replied,        // the server's datagram is in the reply buffer
  Cancelled,      // the wait was cut short (the engine stops): nothing is known of the server
};

struct ServerReply {
  Asked asked = Asked::NoSocket;
  // When Replied: the datagram's whole length in bytes, which may exceed the
  // buffer (only the buffer's size was stored).
  long length = -1;
  // Datagrams from the server that the caller's filter refused, whatever was asked.
  unsigned refused = 0;
};

// On a fresh socket connected to `server` (so that the system drops every
// datagram from anyone else before it takes room in the receive buffer):
// calls `justBeforeSending` (which may fill `request`, e.g. with the transmit
// time), sends `request` and waits at most kReplyWait in all for one datagram
// from exactly that address and port that `accept` takes (any, without it)
// into `reply`; the sender is checked again on receipt. `accept` is called on
// each datagram from the server as soon as it is received (the time of arrival
// may be read there); one it refuses is dropped and the wait goes on, so a
// forgery sent ahead of the reply does not spoil it. Unless Replied, `reply`
// means nothing.
ServerReply askServer(const platform::Endpoint& server, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply,
                      const std::function<void()>& justBeforeSending = {},
                      const platform::DatagramFilter& accept = {});

}  // namespace orlaven
