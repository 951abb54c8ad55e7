// The application: the hidden host window COrlavenDlg (dialog 133) and a
// windowed program's run from start to exit code, with the engine it shows.
#pragma once

#include <windows.h>

#include "ui/engine_link.h"

namespace orlaven::ui {

// Runs the main panel over `engine` under the hidden host until the exit;
// the engine is stopped before the panel goes.
void runPanel(EngineLink& engine);

// Runs the classic program with its own engine; the exit code, 0 on every path.
int runApplication();

}  // namespace orlaven::ui
