// Addresses written in tests as dotted text.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/udp.h"
#include "util/ipv4_text.h"

namespace orlaven::test {

// "127.0.10.1" to the core's address; a malformed text is a fault in the test
// itself and throws, so it fails the test instead of naming another address.
inline platform::Ipv4Address ipv4(const std::string& dotted) {
  const std::optional<util::Ipv4Octets> octets = util::parseIpv4(dotted);
  if (!octets) throw std::invalid_argument("not an IPv4 address: " + dotted);
  return platform::Ipv4Address{*octets};
}

}  // namespace orlaven::test
