#include "check_options.h"

#include "util/ipv4_text.h"

namespace orlaven::check {

std::optional<platform::Ipv4Address> parseIpv4(std::string_view text) {
  const std::optional<util::Ipv4Octets> octets = util::parseIpv4(text);
  if (!octets) return std::nullopt;
  return platform::Ipv4Address{*octets};
}

std::string formatIpv4(const platform::Ipv4Address& address) {
  return util::formatIpv4(address.octets);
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
