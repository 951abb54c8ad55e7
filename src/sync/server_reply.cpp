#include "sync/server_reply.h"

#include <optional>

namespace orlaven {

ServerReply askServer(const platform::Endpoint& server, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply, const std::function<void()>& justBeforeSending,
                      const platform::DatagramFilter& accept) {
  ServerReply result;
  platform::SocketLayer layer;
  if (!layer.started()) return result;
  std::optional<platform::UdpSocket> socket = platform::UdpSocket::open();
  if (!socket) return result;

  // Connecting a datagram socket sends nothing; it only names the one peer
  // whose datagrams the system will deliver.
  if (!socket->connect(server)) {
    result.asked = Asked::NotSent;
    return result;
  }
  // Non-blocking before sending, so that nothing but the send itself lies
  // between the request's transmit time and its departure.
  if (!socket->setNonBlocking()) {
    result.asked = Asked::NotWaitable;
    return result;
  }
  if (justBeforeSending) justBeforeSending();
  if (socket->send(request) != static_cast<long>(request.size())) {
    result.asked = Asked::NotSent;
    return result;
  }
  const platform::AwaitResult got =
      platform::awaitDatagramFrom(*socket, server, reply, kReplyWait, accept);
  result.refused = got.refused;
  switch (got.wait) {
    case platform::WaitResult::TimedOut:
    case platform::WaitResult::Error:
      result.asked = got.refused > 0 ? Asked::Refused : Asked::NoReply;
      break;
    case platform::WaitResult::Cancelled:
      result.asked = Asked::Cancelled;
      break;
    case platform::WaitResult::Readable:
      if (got.received.length < 0) {
        result.asked = Asked::ReceiveFailed;
      } else {
        result.asked = Asked::Replied;
        result.length = got.received.length;
      }
      break;
  }
  return result;
}

}  // namespace orlaven
