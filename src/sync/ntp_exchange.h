// One SNTP client exchange on UDP port 123 and the clock correction it leads to.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/udp.h"
#include "sync/ntp_packet.h"
#include "sync/panel_surface.h"
#include "sync/sync_context.h"

namespace orlaven {

enum class SyncResult : int {
  SyncOk = 0,            // the clock was set; the line was logged and shown
  SyncNetworkError = 1,  // socket layer or socket could not be had
  SyncBadRole = 2,       // role neither Primary nor Backup
  SyncNoReply = 3,   // not sent, no reply within 2 seconds, receive failed, or not from the server
  SyncBadReply = 4,  // reply refused (see ReplyCheck), offset or new time out of range
  SyncStatusFailed = 5,   // the status query of the same server did not return StatusOk
  SyncClockNotSet = 6,    // everything worked but the platform did not set the clock
  SyncOffsetRefused = 7,  // an offset beyond 1000 s that the other server did not confirm
  // A reply wait was cut short because the engine stops: the server is not
  // reported (no line), the clock is left alone, and the cycle ends at once.
  SyncCancelled = 8,
};

constexpr std::uint16_t kNtpPort = 123;

// What one exchange measured. Offsets are positive when the server is ahead of
// the local clock.
struct ExchangeOutcome {
  SyncResult result = SyncResult::SyncNoReply;  // SyncOk when a whole reply was evaluated
  std::int32_t offsetSeconds = 0;               // D / 2, truncated toward zero to whole seconds
  std::int64_t offsetMicroseconds = 0;          // D / 2 in microseconds
  std::int64_t delayMicroseconds = 0;           // round trip: (T4 - T1) - (T3 - T2)
  ReplyCheck check = ReplyCheck::Usable;        // with SyncBadReply: why the reply was refused
};

// Sends one 48-byte request to `server`:123, its transmit timestamp random
// (T1 kept locally), and evaluates the reply, waiting at most 2 seconds in
// all, on a socket connected to the server: the system drops datagrams from
// anyone else, and the sender is checked again on receipt. A datagram from
// the server that fails the reply's checks (ReplyCheck) is dropped and the
// wait goes on; when none passes within the 2 seconds, the result is
// SyncBadReply with the last one's reason, or SyncNoReply when none came. T4
// is read as the reply is taken.
// Touches no clock setting, no log and no panel.
ExchangeOutcome exchangeWithServer(const platform::Ipv4Address& server, platform::Clock& clock);

// Status gate, exchange, clock setting and report for one configured server,
// under syncLock, with the thread's priority raised from the request to the
// set. A healthy server whose time exchange fails gets its line (no reply, or
// the reply refused with the reason); an offset beyond 1000 s is set only when
// the other server confirms it (see second_opinion.h), else it is refused with
// its line. See SyncResult for the outcomes. On SyncOk, `outcome` (when
// given) receives the role, the offset and the local time set.
SyncResult syncWithServer(SyncContext& context, ServerRole role, PanelSurface& panel,
                          CycleOutcome* outcome = nullptr);

}  // namespace orlaven
