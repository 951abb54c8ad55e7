// Taking the machine-wide name "Global\ORLAVEN" (one engine per machine) so
// that no standard user can take it first and stop the engine: an existing
// object counts as another engine's only when its owner is trusted
// (service/engine_mutex.h); ours is created with an explicit owner and access
// list.
#pragma once

#include <string>

#include "platform/win32/handles.h"

namespace orlaven::service {

enum class EngineMutex {
  Taken,         // ours now: no other engine runs
  HeldByEngine,  // the classic program or the service holds it: leave
  Refused,       // a stranger's object holds the name: ignored, the engine runs (say so)
};

// Creates "Global\ORLAVEN" owned by `ownerSddl` ("BA" for the elevated classic
// program, the service's SID string for the service), initially owned by the
// calling thread when `initiallyOwned`, into `mutex`. An existing object is
// judged by the owner read from its security descriptor; one that cannot even
// be opened to read it is not ours (ours grants both creators full access).
// A call that fails otherwise counts as Taken with no handle, as before: the
// process is then the only engine it can know of.
EngineMutex takeEngineMutex(platform::KernelHandle& mutex, const std::string& ownerSddl,
                            bool initiallyOwned);

// Whether another engine holds "Global\ORLAVEN" now, judged as
// takeEngineMutex judges it (a trusted owner), without creating the name: what
// /install asks before it registers the service.
bool engineMutexHeldByEngine();

// Whether the process token holds `sid` (string form) as an enabled group.
bool tokenHoldsSid(const std::string& sid);

}  // namespace orlaven::service
