// What every benchmark and stress tool shares beyond the core: the reading of a
// server address that must lie on loopback. (The panel that shows nothing is
// the core's QuietPanel.)
#pragma once

#include <optional>

#include "platform/udp.h"
#include "sync/quiet_panel.h"
#include "util/ipv4_text.h"

namespace orlaven::bench {

// "127.a.b.c" into `out`; false for anything else, so no tool ever sends
// beyond this machine.
inline bool parseLoopback(const char* text, platform::Ipv4Address& out) {
  const std::optional<util::Ipv4Octets> octets = util::parseIpv4(text);
  if (!octets || !util::isLoopback(*octets)) return false;
  out.octets = *octets;
  return true;
}

}  // namespace orlaven::bench
