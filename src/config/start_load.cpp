#include "config/start_load.h"

#include <thread>

namespace orlaven {

HeldRetry heldRetryFromNow() {
  const auto end = std::chrono::steady_clock::now() + kHeldRetryFor;
  return [end] {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kHeldPause);
    return true;
  };
}

ConfigReadStatus loadSettingsRetryingHeld(SettingsStore& store, const FirstRunPrompt& prompt,
                                          const HeldRetry& retry, const std::string& path) {
  ConfigReadStatus status = loadSettings(store, prompt, path);
  while (status == ConfigReadStatus::Unreadable && retry && retry()) {
    status = loadSettings(store, prompt, path);
  }
  return status;
}

}  // namespace orlaven
