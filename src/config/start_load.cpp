#include "config/start_load.h"

namespace orlaven {

ConfigReadStatus loadSettingsRetryingHeld(SettingsStore& store, const FirstRunPrompt& prompt,
                                          const HeldRetry& retry, const std::string& path) {
  ConfigReadStatus status = loadSettings(store, prompt, path);
  while (status == ConfigReadStatus::Unreadable && retry && retry()) {
    status = loadSettings(store, prompt, path);
  }
  return status;
}

}  // namespace orlaven
