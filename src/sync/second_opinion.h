// A second opinion before a big step: a server that is healthy by its status
// but far off in its time (a GPS receiver after a week-number roll-over is
// 1024 weeks behind; a server set to local time is hours off) must not move
// the desk's clock alone.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "sync/ntp_exchange.h"
#include "sync/panel_surface.h"
#include "sync/sync_context.h"

namespace orlaven {

// An offset whose size is beyond this needs a second opinion, microseconds.
constexpr std::int64_t kSecondOpinionBeyondUs = 1000LL * 1000000;
// The other server confirms it when its own offset lies within this of it, microseconds.
constexpr std::int64_t kSecondOpinionAgreementUs = 2LL * 1000000;

// True when |offset| > 1000 s.
bool needsSecondOpinion(const ExchangeOutcome& exchange);

enum class SecondOpinion {
  Confirms,        // the other server is healthy and its offset lies within 2 s
  DoesNotConfirm,  // it is not configured apart, not healthy, gave no time, or disagrees
  Cancelled,       // a reply wait was cut short (the engine stops): no verdict
};

// Asks the server of the other role (only when it has a different address)
// for its status, logged and shown as any status query, and when it is
// healthy for its own time: Confirms when its offset lies within 2 s of
// `exchange`'s. Holds statusLock only during its own status query.
SecondOpinion otherServerConfirms(SyncContext& context, ServerRole role, const Ipv4Address& server,
                                  const ExchangeOutcome& exchange, PanelSurface& panel);

}  // namespace orlaven
