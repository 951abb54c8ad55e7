// What the Windows Installer package (Orlaven-<version>-win64.msi) has the
// installed Orlaven.exe do, as deferred actions run as SYSTEM, for what the
// installer's own tables cannot say:
//
//   /package-configure <fields>   Orlaven.cfg from the public properties
//                                 (service/package_properties.h), Orlaven.log
//                                 created and opened to the service's SID
//   /package-end-panels [keep]    every session's panel asked to end, the
//                                 service stopped (apps/classic/session_panels.h)
//   /package-start-panels         the panels started again after an upgrade
//
// The result goes to standard output; the exit code is the action's result
// (0 done; 2 a property refused, 1 another failure), which the installer turns
// into its own (1603) for an action it checks.
#pragma once

#include <optional>
#include <string>

namespace orlaven::service {

// The action named by the command line, carried out; nothing when the line
// names none of them.
std::optional<int> runPackageAction(const std::wstring& commandLine);

}  // namespace orlaven::service
