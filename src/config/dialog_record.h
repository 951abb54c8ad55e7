// The settings dialog's reads of the configuration file. The dialog writes
// back the two fields it never shows (the error range and the exit password)
// exactly as it read them, so its form opens only on a record read whole from
// the file, on the defaults it has just written for a first run, or on the
// defaults the user has agreed to put in place of a damaged file; until then
// its OK saves nothing.
#pragma once

#include <chrono>
#include <string>

#include "config/config_file.h"
#include "config/settings.h"
#include "config/start_load.h"

namespace orlaven {

// What the dialog does after one read.
enum class DialogReadNext {
  Fill,        // open the form with the record
  ReadAgain,   // held by another program: read again after kHeldPause
  AskHeld,     // held for kHeldRetryFor: say so, and read again only when the user asks
  AskDamaged,  // there but not readable whole: the defaults only with the user's yes
};

struct DialogRead {
  DialogReadNext next = DialogReadNext::ReadAgain;
  Settings record;  // for Fill only
};

// One read of the file. `heldFor` is the time since this round of reads began
// (0 for its first read; the user's "read again" begins a new round): a held
// file is read again for kHeldRetryFor, as start-up reads it, before the user
// is asked. A missing file is first written with the defaults (the first run);
// a failed write is said by the dialog's OK.
DialogRead readForDialog(std::chrono::milliseconds heldFor,
                         const std::string& path = kConfigFileName);

}  // namespace orlaven
