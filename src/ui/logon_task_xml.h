// The Task Scheduler definition that `Orlaven.exe /install` registers: start
// this program at the logon of any user, with the highest privileges the user
// has, in the program's folder, with no time limit and regardless of battery.
// Plain text work, no Win32, so it is tested on every build.
#pragma once

#include <string>
#include <string_view>

namespace orlaven::ui {

// The task's name in the scheduler's root folder.
inline constexpr char16_t kLogonTaskName[] = u"Orlaven";

// The well-known SID of the local group "Users" (BUILTIN\Users): every
// interactive user belongs to it, whatever the system's language.
inline constexpr char kUsersGroupSid[] = "S-1-5-32-545";

// The task definition as XML text, UTF-8. `programPath` is the full path of
// Orlaven.exe in Windows form (UTF-8), e.g. "C:\Program Files\Orlaven\Orlaven.exe";
// it and its folder are escaped, so any character a path may hold is safe.
// The declaration names no encoding: the caller hands the text on as UTF-16.
std::string logonTaskXml(std::string_view programPath);

// The folder that holds `programPath`: everything before the last backslash,
// keeping the backslash of a drive root ("C:\Orlaven.exe" -> "C:\"). Empty
// when the path has no backslash.
std::string programFolder(std::string_view programPath);

// `text` with & < > " ' written as character references, so it can stand in
// element content and in attribute values alike.
std::string escapeXml(std::string_view text);

}  // namespace orlaven::ui
