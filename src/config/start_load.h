// Start-up's read of the configuration, apart from the windows that report it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "config/config_file.h"

namespace orlaven {

// Called between two reads of a held file: pauses, and says whether to try
// again (false once the time for retries is spent).
using HeldRetry = std::function<bool()>;

// How long a held file is read again before the program says it is in use,
// and the pause between two reads.
inline constexpr std::chrono::milliseconds kHeldRetryFor{2000};
inline constexpr std::chrono::milliseconds kHeldPause{100};

// The retry that start-up and the settings dialog give a held file: a pause of
// kHeldPause before each further read, for kHeldRetryFor from this call on.
HeldRetry heldRetryFromNow();

// loadSettings, tried again while the file is Unreadable (held by another
// program) and `retry` allows. Every read, the retries included, takes the
// first-run path when the file is missing: a file that vanishes while it is
// being retried runs `prompt` like any missing file. The status is that of
// the final read.
ConfigReadStatus loadSettingsRetryingHeld(SettingsStore& store, const FirstRunPrompt& prompt,
                                          const HeldRetry& retry,
                                          const std::string& path = kConfigFileName);

}  // namespace orlaven
