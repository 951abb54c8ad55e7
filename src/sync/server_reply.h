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
  ReceiveFailed,  // the server's datagram was there, but receiving it failed
  Replied,        // the server's datagram is in the reply buffer
  Cancelled,      // the wait was cut short (the engine stops): nothing is known of the server
};

struct ServerReply {
  Asked asked = Asked::NoSocket;
  // When Replied: the datagram's whole length in bytes, which may exceed the
  // buffer (only the buffer's size was stored).
  long length = -1;
};

// On a fresh socket connected to `server` (so that the system drops every
// datagram from anyone else before it takes room in the receive buffer):
// calls `justBeforeSending` (which may fill `request`, e.g. with the transmit
// time), sends `request` and waits at most kReplyWait for one datagram from
// exactly that address and port into `reply`; the sender is checked again on
// receipt. `justTaken` is called as soon as the wait ends, before anything
// else (the time of arrival is read there). Unless Replied, `reply` means
// nothing.
ServerReply askServer(const platform::Endpoint& server, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply,
                      const std::function<void()>& justBeforeSending = {},
                      const std::function<void()>& justTaken = {});

}  // namespace orlaven
