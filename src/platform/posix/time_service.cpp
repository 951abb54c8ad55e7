// No time service is looked for on Linux: the builds there only test.
#include "platform/time_service.h"

namespace orlaven::platform {

TimeServiceState timeServiceState() {
  return TimeServiceState::NotSyncing;
}

bool otherTimeServiceSyncing() {
  return false;
}

}  // namespace orlaven::platform
