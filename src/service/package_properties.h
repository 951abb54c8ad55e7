// The settings that the Windows Installer package's public properties carry
// to Orlaven.cfg. The package runs the installed Orlaven.exe with
//
//   /package-configure <INTERVAL>|<CORRECTION>|<PRIMARYSERVER>|<BACKUPSERVER>|<EXITPASSWORD>
//
// each field formatted by the installer (empty when the property is not
// given). The password is the last field and runs to the end of the command
// line, so it may hold '|', spaces and quotes; none of the other fields can.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace orlaven::service {

struct PackageProperties {
  std::u16string interval;    // minutes, decimal digits
  std::u16string correction;  // seconds, -5 to 5
  std::u16string primary;     // dotted IPv4
  std::u16string backup;      // dotted IPv4
  std::u16string password;    // any text; GBK in the file
  bool anyGiven() const {
    return !interval.empty() || !correction.empty() || !primary.empty() || !backup.empty() ||
           !password.empty();
  }
};

// The fields of the text after the switch and the one space that follows it;
// nothing when fewer than five fields are there.
std::optional<PackageProperties> splitPackageProperties(std::u16string_view fields);

// The raw command line (GetCommandLineW) after the program's name, the switch
// and one space; `switchName` must follow the name (case as given). Nothing
// when the line holds another switch. The program's name is quoted or ends
// at the first space, as the system's own parser reads it.
std::optional<std::u16string_view> textAfterSwitch(std::u16string_view commandLine,
                                                   std::u16string_view switchName);

// `base` with every given property put in; the first refused property's
// name and the reason, in Chinese, in `error`. The password must have a GBK
// form and fit 256 bytes, as the settings dialog requires.
std::optional<Settings> applyPackageProperties(const Settings& base, const PackageProperties& p,
                                               std::u16string& error);

}  // namespace orlaven::service
