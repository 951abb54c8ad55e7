#include "prometheus_output.h"

#include <cstdio>

#include "check_options.h"

namespace orlaven::check {
namespace {

// A label value between double quotes: backslash, quote and line feed escaped.
std::string labelValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string serverLabels(ServerRole role, const platform::Ipv4Address& address) {
  return std::string("{role=\"") + (role == ServerRole::Primary ? "primary" : "backup") +
         "\",address=\"" + labelValue(formatIpv4(address)) + "\"}";
}

// Microseconds as seconds with all six decimals, sign included.
std::string seconds(std::int64_t microseconds) {
  const std::uint64_t magnitude = microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds)
                                                   : static_cast<std::uint64_t>(microseconds);
  char text[40];
  std::snprintf(text, sizeof text, "%s%llu.%06llu", microseconds < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000000),
                static_cast<unsigned long long>(magnitude % 1000000));
  return text;
}

class Exposition {
 public:
  // Starts a metric family: its HELP and TYPE lines (all ours are gauges).
  void family(const char* name, const char* help) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  }
  void sample(const char* name, const std::string& labels, const std::string& value) {
    out_ += std::string(name) + labels + " " + value + "\n";
  }
  std::string text() const { return out_; }

 private:
  std::string out_;
};

}  // namespace

std::string prometheusText(const CheckReport& report) {
  Exposition e;
  if (!report.servers.empty()) {
    e.family(
        "orlaven_server_up",
        "1 when the time server answered its status question with a valid status and at least one "
        "satellite, else 0 (no answer within 2 seconds counts as 0).");
    for (const ServerStatus& s : report.servers) {
      e.sample("orlaven_server_up", serverLabels(s.role, s.address),
               s.result == StatusResult::StatusOk ? "1" : "0");
    }
  }
  bool anySatellites = false;
  for (const ServerStatus& s : report.servers)
    anySatellites = anySatellites || s.satellites.has_value();
  if (anySatellites) {
    e.family("orlaven_satellites",
             "Satellites the time server reports tracking, when its status was valid.");
    for (const ServerStatus& s : report.servers) {
      if (s.satellites) {
        e.sample("orlaven_satellites", serverLabels(s.role, s.address),
                 std::to_string(*s.satellites));
      }
    }
  }
  if (report.time) {
    const std::string labels = serverLabels(report.time->role, report.time->address);
    e.family("orlaven_offset_seconds",
             "Time server clock minus this computer's clock in seconds, from one SNTP exchange; "
             "positive "
             "when the server is ahead.");
    e.sample("orlaven_offset_seconds", labels, seconds(report.time->offsetMicroseconds));
    e.family("orlaven_delay_seconds", "Round trip of that SNTP exchange in seconds.");
    e.sample("orlaven_delay_seconds", labels, seconds(report.time->delayMicroseconds));
  }
  e.family(
      "orlaven_check_success",
      "1 when a healthy time server answered the time (exit status 0), else 0 (exit status 1).");
  e.sample("orlaven_check_success", "", report.time ? "1" : "0");
  e.family("orlaven_check_timestamp_seconds",
           "When the check ran, in seconds since 1970-01-01 00:00 UTC.");
  e.sample("orlaven_check_timestamp_seconds", "", std::to_string(report.timestampSeconds));
  return e.text();
}

}  // namespace orlaven::check
