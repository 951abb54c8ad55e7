#include "sync/server_reply.h"

#include <optional>

namespace orlaven {

ServerReply askServer(const platform::Endpoint& server, std::span<const std::uint8_t> request,
                      std::span<std::uint8_t> reply,
                      const std::function<void()>& justBeforeSending) {
  ServerReply result;
  platform::SocketLayer layer;
  if (!layer.started()) return result;
  std::optional<platform::UdpSocket> socket = platform::UdpSocket::open();
  if (!socket) return result;

  if (justBeforeSending) justBeforeSending();
  if (socket->sendTo(request, server) != static_cast<long>(request.size())) {
    result.asked = Asked::NotSent;
    return result;
  }
  if (!socket->setNonBlocking()) {
    result.asked = Asked::NotWaitable;
    return result;
  }
  const platform::AwaitResult got = platform::awaitDatagramFrom(*socket, server, reply, kReplyWait);
  if (got.wait != platform::WaitResult::Readable) {
    result.asked = Asked::NoReply;
  } else if (got.received.length < 0) {
    result.asked = Asked::ReceiveFailed;
  } else {
    result.asked = Asked::Replied;
    result.length = got.received.length;
  }
  return result;
}

}  // namespace orlaven
