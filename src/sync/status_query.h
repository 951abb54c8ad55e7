// The private status query on UDP port 37: six zero bytes out, six bytes back
// carrying a status byte (1 = valid) and a satellite count.
#pragma once

#include <optional>
#include <vector>

#include "platform/udp.h"
#include "sync/panel_surface.h"
#include "sync/sync_context.h"

namespace orlaven {

enum class StatusResult : int {
  StatusOk = 0,            // status valid and at least one satellite
  StatusNetworkError = 1,  // socket layer or socket could not be had
  StatusBadRole = 2,       // role neither Primary nor Backup
  StatusShortReply = 3,    // only datagrams of other lengths than 6 came from the server, or the
                           // receive failed
  StatusInvalid = 4,       // status byte not 1, or no usable reply within 2 seconds
  StatusNoSatellites = 5,  // status valid but no satellite
  // The reply wait was cut short because the engine stops: no verdict, nothing
  // logged or shown, and the caller ends without asking anyone else.
  StatusCancelled = 6,
};

constexpr std::uint16_t kStatusPort = 37;

// What one status query measured, for programs that report it themselves.
struct ServerStatus {
  ServerRole role = ServerRole::Primary;
  platform::Ipv4Address address;
  StatusResult result = StatusResult::StatusInvalid;
  // The satellite count the server reported with a valid status (0 included);
  // nothing when the status was invalid or no whole reply came.
  std::optional<unsigned> satellites;
};

// The order of the query button: the primary, the backup only when the
// primary is not healthy. Each server asked, in that order, and the healthy
// one's role, when there is one.
struct StatusQueryOutcome {
  std::vector<ServerStatus> servers;
  std::optional<ServerRole> healthy;
};

// Asks one server for its status under statusLock, waiting at most 2 seconds
// in all for a 6-byte reply (datagrams of other lengths from the server are
// dropped and the wait goes on). A verdict (results 0, 4, 5) is logged and published as the
// status line; the other results leave the log and the panel alone.
// `measured`, when given, receives what was learnt (also for the other results).
StatusResult queryServerStatus(SyncContext& context, ServerRole role, PanelSurface& panel,
                               ServerStatus* measured = nullptr);

// The same query against `server`, an address already read for `role` (which
// then only picks the primary or backup form of the line). syncWithServer uses
// it so that the status gate and the time exchange address the same server even
// when the settings are reloaded in between.
StatusResult queryServerStatusAt(SyncContext& context, ServerRole role,
                                 const platform::Ipv4Address& server, PanelSurface& panel,
                                 ServerStatus* measured = nullptr);

// The panel's query button: the primary, and only when it fails the backup;
// a double failure is logged and both labels are refreshed. A query cut short
// (StatusCancelled) ends there, with no line of its own. Disables buttons
// 1021 and 32775 while it runs and enables them again on every path.
void queryServers(SyncContext& context, PanelSurface& panel);

// The same query without touching the buttons, for a caller off the
// user-interface thread that disables and enables them itself, and for
// orlaven-check, which prints what it returns.
StatusQueryOutcome queryBothServers(SyncContext& context, PanelSurface& panel);

}  // namespace orlaven
