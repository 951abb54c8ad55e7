#include "config/settings.h"

#include <limits>

namespace orlaven {

Settings defaultSettings() {
  Settings s;
  s.primaryServer.octets = {192, 168, 1, 1};
  s.backupServer.octets = {192, 168, 1, 1};
  s.intervalMinutes = 30;
  return s;
}

std::uint32_t intervalSecondsFor(std::uint32_t intervalMinutes) {
  // 71582789 minutes and up would wrap in 32 bits; hold at the largest count.
  const std::uint64_t seconds = std::uint64_t{intervalMinutes} * 60;
  return seconds > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(seconds);
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void SettingsStore::replace(const Settings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  intervalSeconds_.store(intervalSecondsFor(settings.intervalMinutes));
}

bool SettingsStore::serverFor(ServerRole role, Ipv4Address& out) const {
  std::lock_guard lock(mutex_);
  switch (role) {
    case ServerRole::Primary:
      out = settings_.primaryServer;
      return true;
    case ServerRole::Backup:
      out = settings_.backupServer;
      return true;
  }
  return false;
}

std::int32_t SettingsStore::correctionSeconds() const {
  std::lock_guard lock(mutex_);
  return settings_.correctionSeconds;
}

}  // namespace orlaven
