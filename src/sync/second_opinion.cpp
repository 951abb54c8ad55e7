#include "sync/second_opinion.h"

#include <cstdlib>

#include "sync/status_query.h"

namespace orlaven {

bool needsSecondOpinion(const ExchangeOutcome& exchange) {
  return std::llabs(exchange.offsetMicroseconds) > kSecondOpinionBeyondUs;
}

SecondOpinion otherServerConfirms(SyncContext& context, ServerRole role, const Ipv4Address& server,
                                  const ExchangeOutcome& exchange, PanelSurface& panel) {
  const ServerRole otherRole =
      role == ServerRole::Primary ? ServerRole::Backup : ServerRole::Primary;
  Ipv4Address other;
  if (!context.store.serverFor(otherRole, other) || other == server)
    return SecondOpinion::DoesNotConfirm;
  const StatusResult status = queryServerStatusAt(context, otherRole, other, panel);
  if (status == StatusResult::StatusCancelled) return SecondOpinion::Cancelled;
  if (status != StatusResult::StatusOk) return SecondOpinion::DoesNotConfirm;
  const ExchangeOutcome second = exchangeWithServer(other, context.clock);
  if (second.result == SyncResult::SyncCancelled) return SecondOpinion::Cancelled;
  if (second.result != SyncResult::SyncOk) return SecondOpinion::DoesNotConfirm;
  return std::llabs(second.offsetMicroseconds - exchange.offsetMicroseconds) <=
                 kSecondOpinionAgreementUs
             ? SecondOpinion::Confirms
             : SecondOpinion::DoesNotConfirm;
}

}  // namespace orlaven
