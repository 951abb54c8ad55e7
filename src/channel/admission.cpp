#include "channel/admission.h"

namespace orlaven::channel {

namespace {

void decrement(std::map<std::uint32_t, std::size_t>& counts, std::uint32_t key) {
  const auto it = counts.find(key);
  if (it == counts.end()) return;
  if (--it->second == 0) counts.erase(it);
}

std::size_t countOf(const std::map<std::uint32_t, std::size_t>& counts, std::uint32_t key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

bool Admission::admit(const ClientIdentity& client) {
  if (total_ >= limits_.total || countOf(perProcess_, client.processId) >= limits_.perProcess ||
      countOf(perSession_, client.sessionId) >= limits_.perSession) {
    return false;
  }
  ++total_;
  ++perProcess_[client.processId];
  ++perSession_[client.sessionId];
  return true;
}

void Admission::release(const ClientIdentity& client) {
  // Only a client admit() counted: its process and session have counts.
  if (countOf(perProcess_, client.processId) == 0 || countOf(perSession_, client.sessionId) == 0)
    return;
  --total_;
  decrement(perProcess_, client.processId);
  decrement(perSession_, client.sessionId);
}

std::int64_t RequestLimiter::spacingOf(Request request) const {
  switch (request) {
    case Request::Sync:
      return spacing_.syncMs;
    case Request::Query:
      return spacing_.queryMs;
    case Request::ReloadSettings:
      return spacing_.reloadMs;
  }
  return spacing_.syncMs;
}

bool RequestLimiter::take(std::uint32_t processId, Request request, std::int64_t nowMs) {
  const auto key = std::make_pair(processId, static_cast<std::uint8_t>(request));
  const auto it = lastTaken_.find(key);
  if (it != lastTaken_.end() && nowMs - it->second < spacingOf(request)) return false;
  lastTaken_[key] = nowMs;
  return true;
}

}  // namespace orlaven::channel
