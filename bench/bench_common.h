// Pieces every benchmark and stress tool shares: a panel that shows nothing,
// and the reading of a server address that must lie on loopback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/udp.h"
#include "sync/panel_surface.h"

namespace orlaven::bench {

class QuietPanel : public PanelSurface {
 public:
  void publish(PanelLine, const std::string&) override {}
  void publishAndRefresh(PanelLine, const std::string&) override {}
  std::string text(PanelLine) const override { return {}; }
  void setSyncButtonsEnabled(bool) override {}
};

// "127.a.b.c" into `out`; false for anything else, so no tool ever sends
// beyond this machine.
inline bool parseLoopback(const char* text, platform::Ipv4Address& out) {
  unsigned a, b, c, d;
  if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a != 127 || b > 255 || c > 255 ||
      d > 255)
    return false;
  out.octets = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  return true;
}

}  // namespace orlaven::bench
