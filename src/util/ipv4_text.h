// IPv4 addresses in dotted-decimal text: the one reader and writer for every
// program, tool, benchmark and test. Standard library only, so the simulator
// (which carries no platform code) uses it too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlaven::util {

// Four octets, first (leftmost in dotted form) first.
using Ipv4Octets = std::array<std::uint8_t, 4>;

// Exactly four decimal octets of one to three digits, 0-255, without leading
// zeros, separated by single dots; nothing before, between or after ("1.2.3.4 ",
// "1..2.3", "+1.2.3.4", "256.0.0.1", "010.0.0.1" are all refused), as
// inet_pton reads them. A leading zero is refused rather than skipped: Windows'
// inet_addr (and RtlIpv4StringToAddress when not strict) reads such a part as
// octal, so "010.0.0.1" would be 10.0.0.1 here and 8.0.0.1 there.
inline std::optional<Ipv4Octets> parseIpv4(std::string_view text) {
  Ipv4Octets octets{};
  for (std::size_t i = 0; i < octets.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == octets.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;  // exactly three dots
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3) return std::nullopt;
    if (part.size() > 1 && part[0] == '0') return std::nullopt;  // "0" alone is zero
    unsigned value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    octets[i] = static_cast<std::uint8_t>(value);
    if (!last) text.remove_prefix(dot + 1);
  }
  return octets;
}

// "a.b.c.d" without leading zeros.
inline std::string formatIpv4(const Ipv4Octets& octets) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(octets[i]);
  }
  return text;
}

// 127.0.0.0/8: this machine.
inline bool isLoopback(const Ipv4Octets& octets) {
  return octets[0] == 127;
}

}  // namespace orlaven::util
