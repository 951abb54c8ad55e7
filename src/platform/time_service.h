// Whether another program already keeps this machine's clock in step.
#pragma once

namespace orlaven::platform {

// True while the system's own time service runs and is set to synchronise the
// clock (on Windows: the Windows Time service W32Time is running and its
// Parameters\Type is anything but NoSync). That service steers the same rate
// adjustment this program would, so while it syncs this program steers no rate
// (and the service installer can offer to turn it off). False when it is
// stopped, set to NoSync, not installed, or cannot be asked; always false on
// Linux, where no such service is looked for.
bool otherTimeServiceSyncing();

}  // namespace orlaven::platform
