// The application: the process-wide core objects, the hidden host window
// COrlavenDlg (dialog 133) and the program's run from start to exit code.
#pragma once

#include <windows.h>

#include "config/settings.h"
#include "sync/activity_log.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"

namespace orlaven::ui {

// What the synchronisation side and the windows share for the program's life.
struct Core {
  Core();

  SettingsStore store;
  ActivityLog log;  // "Orlaven.log" in the current directory
  SyncContext context;
  SyncScheduler scheduler;
};

// Runs the program; the exit code, 0 on every path.
int runApplication();

}  // namespace orlaven::ui
