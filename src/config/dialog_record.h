// The record the settings dialog opens with. The dialog writes back the two
// fields it never shows (the error range and the exit password) exactly as
// this record holds them, so it opens only on a record read whole from the
// file, on the defaults it has just written for a first run, or on the
// defaults the user has agreed to put in place of a damaged file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config_file.h"
#include "config/start_load.h"

namespace orlaven {

// What the dialog asks the user when the file cannot be read.
struct DialogReadQuestions {
  // The file is still held by another program after a round of retries: true
  // to read it again (the other program has let go), false to give up.
  std::function<bool()> readAgainHeld;
  // The file is there but cannot be read whole: true to open with the
  // defaults, which the dialog's OK then writes in its place; false to give up.
  std::function<bool()> replaceDamaged;
};

// The record to fill the form with, or nothing when the user gave up: the
// dialog is then not shown and the file is left as it is. A file held by
// another program is read again as start-up reads it, each round of reads
// with a fresh `startRetry()`. A missing file is first written with the
// defaults (the first run); a failed write is said by the dialog's OK.
std::optional<Settings> readDialogRecord(const std::function<HeldRetry()>& startRetry,
                                         const DialogReadQuestions& ask,
                                         const std::string& path = kConfigFileName);

}  // namespace orlaven
