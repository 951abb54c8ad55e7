// What the windowed programs ask of the service "Orlaven" outside the panel's
// channel: whether it runs, and (from the elevated settings dialog) to read
// its settings again.
#pragma once

namespace orlaven::ui {

// Whether the service "Orlaven" is installed and running now. Windows lets
// any local user connect to the service manager (SC_MANAGER_CONNECT) and query
// a service's state (SERVICE_QUERY_STATUS); Wine grants every access.
bool serviceRunning();

// Whether the process at the other end of `pipe` (a HANDLE to the channel's
// pipe) is the running service "Orlaven": a program that made the pipe first
// while the service was stopped is refused.
bool pipeServerIsTheService(void* pipe);

// Asks the running service to read "Orlaven.cfg" again, once, and waits for
// its acknowledgement (at most a few seconds). True only when the service
// answered that it has taken the request; false when it does not listen, the
// pipe is not the service's own, the request could not be written, no answer
// came, or the service refused it (it honours it only from SYSTEM or an
// elevated administrator).
bool requestSettingsReload();

}  // namespace orlaven::ui
