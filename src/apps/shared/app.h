// The application: the hidden host window COrlavenDlg (dialog 133) and a
// windowed program's run from start to exit code, with the engine it shows.
#pragma once

#include <windows.h>

#include "apps/shared/engine_link.h"

namespace orlaven::ui {

// Runs the main panel over `engine` under the hidden host until the exit;
// the engine is stopped before the panel goes.
void runPanel(EngineLink& engine);

}  // namespace orlaven::ui
