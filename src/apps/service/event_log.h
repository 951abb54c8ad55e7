// The service's reports to the Application log under the source "Orlaven"
// (RegisterEventSourceW, ReportEventW), decided by service/event_reports.h.
// The messages and categories are the message table compiled into
// OrlavenService.exe (scripts/gen-events.py); the source's registry key names
// that image (the package, or /install).
#pragma once

#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "service/event_reports.h"
#include "sync/activity_log.h"

namespace orlaven::service {

// The process's one set of reports (the service is one per process).
EventReports& serviceEvents();

// One line the service wrote to Orlaven.log outside the engine (at its start),
// looked at for the Event Log as the engine's are.
void reportLogLine(std::string_view line);

// Orlaven.log as the service appends to it: each line is appended exactly as
// before, and only then looked at for the Event Log, with the interval of
// `store` (both outlive every append).
void watchForEvents(ActivityLog& log, const SettingsStore& store);

}  // namespace orlaven::service
