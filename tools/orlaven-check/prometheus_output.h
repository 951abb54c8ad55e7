// orlaven-check's measurement in the Prometheus text exposition format, for a
// monitoring collector (e.g. a node exporter's text-file collector).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "platform/udp.h"
#include "sync/status_query.h"

namespace orlaven::check {

// The SNTP exchange with the first healthy server.
struct TimeMeasurement {
  ServerRole role = ServerRole::Primary;
  platform::Ipv4Address address;
  std::int64_t offsetMicroseconds = 0;  // server minus local clock; positive: server ahead
  std::int64_t delayMicroseconds = 0;   // round trip, (T4 - T1) - (T3 - T2), never below 0
};

struct CheckReport {
  std::vector<ServerStatus> servers;    // in the order asked: primary, then maybe backup
  std::optional<TimeMeasurement> time;  // when a healthy server answered the time
  std::int64_t timestampSeconds = 0;    // when the check ran, seconds since 1970 UTC
};

// The report as exposition text: for each metric family with samples a HELP
// and a TYPE line, then its samples; every line ends with "\n".
std::string prometheusText(const CheckReport& report);

// The round trip as reported: a negative one (the server's timestamps and ours
// cross, on loopback or with a coarse server clock) is 0, as NTP clients show it.
inline std::int64_t reportedDelayMicroseconds(std::int64_t roundTrip) {
  return roundTrip < 0 ? 0 : roundTrip;
}

}  // namespace orlaven::check
