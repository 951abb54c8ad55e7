// The settings record and the single process-wide copy in force.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/udp.h"

namespace orlaven {

using platform::Ipv4Address;

// Which configured server an operation addresses.
enum class ServerRole : int { Primary = 1, Backup = 2 };

// The configuration record, fields in file order.
struct Settings {
  Ipv4Address primaryServer;
  Ipv4Address backupServer;
  std::uint32_t intervalMinutes = 0;    // synchronisation interval; 0 means back to back
  std::int32_t correctionSeconds = 0;   // added when the clock is set; positive moves it forward
  std::uint32_t errorRangeSeconds = 0;  // stored and saved only; nothing depends on it
  std::string exitPassword;             // GBK bytes, compared exactly

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The record written on first run: both servers 192.168.1.1, every 30 minutes.
Settings defaultSettings();

// intervalMinutes x 60 in seconds, held at 4294967295 instead of wrapping.
std::uint32_t intervalSecondsFor(std::uint32_t intervalMinutes);

// The settings in force. Written whole by loadSettings on the user-interface
// thread and read by the worker: a reader always gets one whole record, never
// a mix of an old and a new one.
class SettingsStore {
 public:
  Settings snapshot() const;
  void replace(const Settings& settings);

  // Server address for a role; nothing for a role that is neither.
  bool serverFor(ServerRole role, Ipv4Address& out) const;
  std::int32_t correctionSeconds() const;
  std::uint32_t intervalSeconds() const { return intervalSeconds_.load(); }

 private:
  mutable std::mutex mutex_;
  Settings settings_;  // all zero until the first successful load
  std::atomic<std::uint32_t> intervalSeconds_{0};
};

}  // namespace orlaven
