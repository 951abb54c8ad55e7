// The command line of orlaven-check: [--primary A.B.C.D] [--backup A.B.C.D]
// [--format text|prometheus].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"

namespace orlaven::check {

enum class OutputFormat { Text, Prometheus };

struct CheckOptions {
  std::optional<platform::Ipv4Address> primary;
  std::optional<platform::Ipv4Address> backup;
  bool help = false;
  OutputFormat format = OutputFormat::Text;  // --format text|prometheus
};

// The options, or why the command line is wrong (in `error`).
std::optional<CheckOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

// util::parseIpv4 and util::formatIpv4 for the core's address type.
std::optional<platform::Ipv4Address> parseIpv4(std::string_view text);

std::string formatIpv4(const platform::Ipv4Address& address);

}  // namespace orlaven::check
