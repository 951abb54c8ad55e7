// `Orlaven.exe /install` and `/uninstall`: the service "Orlaven" and the
// session panel's start at every logon. Each returns the lines to report and
// the exit code; the caller decides whether a message box may show them.
#pragma once

#include <string>

namespace orlaven::service {

struct InstallResult {
  int exitCode = 1;     // 0 done, 1 failed
  std::wstring report;  // one line per step, for the user or the deployment log
};

// Installs the service for OrlavenService.exe in `folder` (or updates it in
// place: stopped, reconfigured, started; Orlaven.cfg and Orlaven.log kept),
// lets the service's SID write Orlaven.log (created empty when missing),
// registers OrlavenPanel.exe at every user's logon, reports the Windows Time
// service's state and, with `disableW32time`, stops and disables it.
// Refuses, before it registers or changes anything, while the classic
// Orlaven.exe holds the engine's machine-wide name. A failure after that
// leaves the desk as it was found: a service this run created is deleted, an
// updated one gets its earlier configuration back (and is started again when
// it ran before), the panel's logon entry gets its earlier value or none, and
// Orlaven.log its earlier access list (or, created empty by this run, goes).
InstallResult installService(const std::wstring& folder, bool disableW32time);

// Stops and deletes the service and removes the panel's logon start; the
// configuration and the log stay.
InstallResult uninstallService();

// Creates Orlaven.log in `folder` when missing and adds one entry to its
// access list: the service's SID may read and write it. Also run by the
// package (apps/classic/package_actions.h).
bool grantLogAccess(const std::wstring& folder);

}  // namespace orlaven::service
