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

// One server's answer to the status question.
struct ServerVerdict {
  ServerRole role = ServerRole::Primary;
  platform::Ipv4Address address;
  bool up = false;                     // valid status and at least one satellite
  std::optional<unsigned> satellites;  // known when the status was valid
};

// The SNTP exchange with the first healthy server.
struct TimeMeasurement {
  ServerRole role = ServerRole::Primary;
  platform::Ipv4Address address;
  std::int64_t offsetMicroseconds = 0;  // server minus local clock; positive: server ahead
  std::int64_t delayMicroseconds = 0;   // round trip, (T4 - T1) - (T3 - T2)
};

struct CheckReport {
  std::vector<ServerVerdict> servers;   // in the order asked: primary, then maybe backup
  std::optional<TimeMeasurement> time;  // when a healthy server answered the time
  std::int64_t timestampSeconds = 0;    // when the check ran, seconds since 1970 UTC
};

// The report as exposition text: for each metric family with samples a HELP
// and a TYPE line, then its samples; every line ends with "\n".
std::string prometheusText(const CheckReport& report);

// What one status query told about `address`; `statusLine` is the status
// line it published (its satellite count is read from a StatusOk line).
ServerVerdict verdictOf(ServerRole role, const platform::Ipv4Address& address, StatusResult result,
                        std::string_view statusLine);

// The satellite count of a status line that reports a valid status: the last
// number of the line ("…OK，卫星数：7。" -> 7). Nothing when the line holds none.
std::optional<unsigned> satellitesOfStatusLine(std::string_view line);

}  // namespace orlaven::check
