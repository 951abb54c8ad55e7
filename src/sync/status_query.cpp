#include "sync/status_query.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "sync/messages.h"
#include "sync/server_reply.h"

namespace orlaven {
namespace {

// Status request, 6 bytes, all zero. Status reply, 6 bytes:
//   0-3  a word the client ignores (big-endian)
//   4    status: 1 = valid, anything else invalid
//   5    satellites tracked, unsigned
constexpr std::size_t kStatusSize = 6;
using StatusBuffer = std::array<std::uint8_t, kStatusSize>;

bool isKnownRole(ServerRole role) {
  return role == ServerRole::Primary || role == ServerRole::Backup;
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

StatusResult queryServerStatus(SyncContext& context, ServerRole role, PanelSurface& panel,
                               ServerStatus* measured) {
  platform::Ipv4Address server;
  if (!context.store.serverFor(role, server)) {
    if (measured) *measured = ServerStatus{role, server, StatusResult::StatusBadRole, {}};
    // Nothing was started, so nothing is released; statusLock is not needed to
    // learn that the role names no server.
    return StatusResult::StatusBadRole;
  }
  return queryServerStatusAt(context, role, server, panel, measured);
}

StatusResult queryServerStatusAt(SyncContext& context, ServerRole role,
                                 const platform::Ipv4Address& server, PanelSurface& panel,
                                 ServerStatus* measured) {
  std::scoped_lock lock(context.statusLock);
  ServerStatus ignored;
  ServerStatus& out = measured ? *measured : ignored;
  out = ServerStatus{role, server, StatusResult::StatusBadRole, {}};
  if (!isKnownRole(role)) return out.result;

  // Holds the request's zeros until a whole reply from the server replaces them;
  // anything short of that (not sent, no reply) reads as status 0, an invalid status.
  const StatusBuffer request{};
  StatusBuffer buffer{};
  StatusBuffer reply{};
  // A datagram from the server of any other length is not the reply: it is
  // dropped and the wait goes on. Only such datagrams for the whole wait end
  // as a reply of the wrong length (StatusShortReply).
  const ServerReply got = askServer(platform::Endpoint{server, kStatusPort}, request, reply, {},
                                    [](std::span<const std::uint8_t>, long length) {
                                      return length == static_cast<long>(kStatusSize);
                                    });
  switch (got.asked) {
    case Asked::NoSocket:
      return out.result = StatusResult::StatusNetworkError;
    case Asked::Cancelled:
      return out.result = StatusResult::StatusCancelled;
    case Asked::ReceiveFailed:
    case Asked::Refused:
      return out.result = StatusResult::StatusShortReply;
    case Asked::Replied:
      buffer = reply;
      break;
    case Asked::NotSent:
    case Asked::NotWaitable:
    case Asked::NoReply:
      break;
  }

  const platform::CalendarTime now = context.clock.readLocal();
  const std::uint8_t status = buffer[4];
  const std::uint8_t satellites = buffer[5];
  std::string line;
  if (status != 1) {
    out.result = StatusResult::StatusInvalid;
    line = formatMessage(
        byRole(role, LogMessage::MsgInvalidStatusPrimary, LogMessage::MsgInvalidStatusBackup), now,
        server);
  } else if (satellites >= 1) {
    out.result = StatusResult::StatusOk;
    out.satellites = satellites;
    line =
        formatMessage(byRole(role, LogMessage::MsgStatusOkPrimary, LogMessage::MsgStatusOkBackup),
                      now, server, satellites);
  } else {
    out.result = StatusResult::StatusNoSatellites;
    out.satellites = 0;
    line = formatMessage(
        byRole(role, LogMessage::MsgNoSatellitesPrimary, LogMessage::MsgNoSatellitesBackup), now,
        server);
  }
  // Logged before it is shown; publish() never waits for the user-interface
  // thread, which may itself be waiting for statusLock.
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Status, line);
  return out.result;
}

void queryServers(SyncContext& context, PanelSurface& panel) {
  const ButtonsDisabled buttons(panel);
  queryBothServers(context, panel);
}

StatusQueryOutcome queryBothServers(SyncContext& context, PanelSurface& panel) {
  StatusQueryOutcome outcome;
  for (const ServerRole role : {ServerRole::Primary, ServerRole::Backup}) {
    ServerStatus& asked = outcome.servers.emplace_back();
    const StatusResult result = queryServerStatus(context, role, panel, &asked);
    if (result == StatusResult::StatusOk) outcome.healthy = role;
    // Healthy, or the engine stops: the backup is not asked, and no failure is reported.
    if (result == StatusResult::StatusOk || result == StatusResult::StatusCancelled) return outcome;
  }
  const std::string line = formatMessage(LogMessage::MsgQueryBothFailed, context.clock.readLocal());
  context.log.appendLogLine(line);
  panel.publishAndRefresh(PanelLine::Status, line);
  return outcome;
}

}  // namespace orlaven
