// Whether another program already keeps this machine's clock in step.
#pragma once

namespace orlaven::platform {

// The system's own time service, as far as it can be asked.
enum class TimeServiceState {
  NotSyncing,  // stopped, set to NoSync, or not installed
  Syncing,     // runs and is set to synchronise the clock
  Unknown,     // could not be asked (access denied, the manager not answering)
};

// On Windows: the Windows Time service W32Time and its Parameters\Type.
// Always NotSyncing on Linux, where no such service is looked for.
TimeServiceState timeServiceState();

// True while the system's own time service runs and is set to synchronise the
// clock (on Windows: the Windows Time service W32Time is running and its
// Parameters\Type is anything but NoSync). That service steers the same rate
// adjustment this program would, so while it syncs this program steers no rate
// (and the service installer can offer to turn it off). A service that
// cannot be asked may be syncing: true as well (no rate steered against an
// unknown). False when it is stopped, set to NoSync, or not installed;
// always false on Linux.
bool otherTimeServiceSyncing();

}  // namespace orlaven::platform
