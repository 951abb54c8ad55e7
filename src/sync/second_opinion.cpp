#include "sync/second_opinion.h"

#include <cstdlib>

#include "sync/status_query.h"

namespace orlaven {

bool needsSecondOpinion(const ExchangeOutcome& exchange) {
  return std::llabs(exchange.offsetMicroseconds) > kSecondOpinionBeyondUs;
}

bool otherServerConfirms(SyncContext& context, ServerRole role, const Ipv4Address& server,
                         const ExchangeOutcome& exchange, PanelSurface& panel) {
  const ServerRole otherRole =
      role == ServerRole::Primary ? ServerRole::Backup : ServerRole::Primary;
  Ipv4Address other;
  if (!context.store.serverFor(otherRole, other) || other == server) return false;
  if (queryServerStatusAt(context, otherRole, other, panel) != StatusResult::StatusOk) return false;
  const ExchangeOutcome second = exchangeWithServer(other, context.clock);
  if (second.result != SyncResult::SyncOk) return false;
  return std::llabs(second.offsetMicroseconds - exchange.offsetMicroseconds) <=
         kSecondOpinionAgreementUs;
}

}  // namespace orlaven
