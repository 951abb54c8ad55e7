#include "check_options.h"

#include <cstdio>

namespace orlaven::check {

std::optional<platform::Ipv4Address> parseIpv4(std::string_view text) {
  platform::Ipv4Address address;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;  // exactly three dots
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    address.octets[i] = static_cast<std::uint8_t>(value);
    if (i < 3) text.remove_prefix(dot + 1);
  }
  return address;
}

std::string formatIpv4(const platform::Ipv4Address& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a.octets[0], a.octets[1], a.octets[2],
                a.octets[3]);
  return text;
}

std::optional<CheckOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  CheckOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    std::string value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    } else if (name == "--primary" || name == "--backup" || name == "--format") {
      if (i + 1 >= args.size()) {
        error =
            name + (name == "--format" ? " needs text or prometheus" : " needs an address A.B.C.D");
        return std::nullopt;
      }
      value = args[++i];
    }
    if (name == "--format") {
      if (value != "text" && value != "prometheus") {
        error = "unknown format '" + value + "' (text or prometheus)";
        return std::nullopt;
      }
      options.format = value == "text" ? OutputFormat::Text : OutputFormat::Prometheus;
      continue;
    }
    if (name != "--primary" && name != "--backup") {
      error = "unknown argument '" + args[i] + "'";
      return std::nullopt;
    }
    const auto address = parseIpv4(value);
    if (!address) {
      error = "bad address '" + value + "' for " + name + " (four numbers 0-255 separated by dots)";
      return std::nullopt;
    }
    (name == "--primary" ? options.primary : options.backup) = address;
  }
  return options;
}

}  // namespace orlaven::check
