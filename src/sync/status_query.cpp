#include "sync/status_query.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "sync/messages.h"

namespace orlaven {
namespace {

constexpr std::chrono::microseconds kReplyWait{2000000};

// Status request, 6 bytes, all zero. Status reply, 6 bytes:
//   0-3  a word the client ignores (big-endian)
//   4    status: 1 = valid, anything else invalid
//   5    satellites tracked, unsigned
constexpr std::size_t kStatusSize = 6;
using StatusBuffer = std::array<std::uint8_t, kStatusSize>;

bool isKnownRole(ServerRole role) {
  return role == ServerRole::Primary || role == ServerRole::Backup;
}

LogMessage pick(ServerRole role, LogMessage primary, LogMessage backup) {
  return role == ServerRole::Primary ? primary : backup;
}

// Buttons 1021 and 32775 stay disabled for the life of the object.
class ButtonsDisabled {
 public:
  explicit ButtonsDisabled(PanelSurface& panel) : panel_(panel) {
    panel_.setSyncButtonsEnabled(false);
  }
  ~ButtonsDisabled() { panel_.setSyncButtonsEnabled(true); }
  ButtonsDisabled(const ButtonsDisabled&) = delete;
  ButtonsDisabled& operator=(const ButtonsDisabled&) = delete;

 private:
  PanelSurface& panel_;
};

}  // namespace

StatusResult queryServerStatus(SyncContext& context, ServerRole role, PanelSurface& panel) {
  platform::Ipv4Address server;
  if (!context.store.serverFor(role, server)) {
    // Nothing was started, so nothing is released; statusLock is not needed to
    // learn that the role names no server.
    return StatusResult::StatusBadRole;
  }
  return queryServerStatusAt(context, role, server, panel);
}

StatusResult queryServerStatusAt(SyncContext& context, ServerRole role,
                                 const platform::Ipv4Address& server, PanelSurface& panel) {
  std::scoped_lock lock(context.statusLock);

  platform::SocketLayer layer;
  if (!layer.started()) return StatusResult::StatusNetworkError;
  if (!isKnownRole(role)) return StatusResult::StatusBadRole;

  const platform::Endpoint destination{server, kStatusPort};
  std::optional<platform::UdpSocket> socket = platform::UdpSocket::open();
  if (!socket) return StatusResult::StatusNetworkError;

  // Holds the request's zeros until a whole reply from the server replaces them;
  // anything short of that reads as status 0, an invalid status.
  StatusBuffer buffer{};
  if (socket->sendTo(buffer, destination) == static_cast<long>(kStatusSize) &&
      socket->setNonBlocking()) {
    // Datagrams from anyone but the server are dropped while the 2 seconds run.
    StatusBuffer reply{};
    const platform::AwaitResult got =
        platform::awaitDatagramFrom(*socket, destination, reply, kReplyWait);
    if (got.wait == platform::WaitResult::Readable) {
      if (got.received.length != static_cast<long>(kStatusSize))
        return StatusResult::StatusShortReply;
      buffer = reply;
    }
  }

  const platform::CalendarTime now = context.clock.readLocal();
  const std::uint8_t status = buffer[4];
  const std::uint8_t satellites = buffer[5];
  StatusResult result;
  std::string line;
  if (status != 1) {
    result = StatusResult::StatusInvalid;
    line = formatMessage(
        pick(role, LogMessage::MsgInvalidStatusPrimary, LogMessage::MsgInvalidStatusBackup), now,
        server);
  } else if (satellites >= 1) {
    result = StatusResult::StatusOk;
    line = formatMessage(pick(role, LogMessage::MsgStatusOkPrimary, LogMessage::MsgStatusOkBackup),
                         now, server, satellites);
  } else {
    result = StatusResult::StatusNoSatellites;
    line = formatMessage(
        pick(role, LogMessage::MsgNoSatellitesPrimary, LogMessage::MsgNoSatellitesBackup), now,
        server);
  }
  // Logged before it is shown; publish() never waits for the user-interface
  // thread, which may itself be waiting for statusLock.
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Status, line);
  return result;
}

void queryServers(SyncContext& context, PanelSurface& panel) {
  const ButtonsDisabled buttons(panel);
  queryBothServers(context, panel);
}

void queryBothServers(SyncContext& context, PanelSurface& panel) {
  if (queryServerStatus(context, ServerRole::Primary, panel) == StatusResult::StatusOk) return;
  if (queryServerStatus(context, ServerRole::Backup, panel) == StatusResult::StatusOk) return;
  const std::string line = formatMessage(LogMessage::MsgQueryBothFailed, context.clock.readLocal());
  context.log.appendLogLine(line);
  panel.publishAndRefresh(PanelLine::Status, line);
}

}  // namespace orlaven
