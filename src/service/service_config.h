// The service's registration, as the exact values /install passes to
// CreateService, ChangeServiceConfig and ChangeServiceConfig2 (winsvc.h
// numbers written out so that the portable tests read them as data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/names.h"

namespace orlaven::service {

struct FailureAction {
  std::uint32_t type;     // SC_ACTION_RESTART = 1
  std::uint32_t delayMs;  // before the action
};

struct ServiceConfig {
  std::u16string name = names::kServiceU16.data();
  std::u16string displayName = u"Orlaven 时间同步";
  std::u16string description =
      u"从本地网络的两台 GPS 时间服务器同步本机时钟，开机即运行，无需用户登录。";
  std::uint32_t serviceType = 0x00000010;   // SERVICE_WIN32_OWN_PROCESS
  std::uint32_t startType = 0x00000002;     // SERVICE_AUTO_START
  std::uint32_t errorControl = 0x00000001;  // SERVICE_ERROR_NORMAL
  std::u16string account = u"NT AUTHORITY\\LocalService";
  std::uint32_t sidType = 0x00000001;  // SERVICE_SID_TYPE_UNRESTRICTED
  // The only privilege the service uses: setting the clock (and its rate).
  std::vector<std::u16string> requiredPrivileges = {u"SeSystemtimePrivilege"};
  std::uint32_t failureResetSeconds = 86400;  // the failure count starts again after a day
  std::vector<FailureAction> failureActions = {{1, 10000}, {1, 10000}, {1, 60000}};
  bool failureActionsOnNonCrashFailures = true;  // a stop with an error code counts as a failure
};

// The image path the manager runs: OrlavenService.exe in `folder` (no
// trailing backslash), in double quotes, so that a path with spaces names
// exactly this file and no prefix of it.
std::u16string quotedImagePath(const std::u16string& folder);

// The SERVICE_REQUIRED_PRIVILEGES_INFO list: each name followed by a NUL, and
// one more NUL at the end.
std::u16string multiString(const std::vector<std::u16string>& items);

// The value of HKLM\Software\Microsoft\Windows\CurrentVersion\Run that starts
// the session panel at every user's logon: its path in double quotes.
std::u16string panelRunValue(const std::u16string& folder);

// The longest Run value that starts, in UTF-16 units with its terminating NUL:
// MAX_PATH. A longer one is kept in the registry and never started, with no
// word to anybody.
inline constexpr std::size_t kMaxRunValueUnits = 260;

// Whether `value` (a Run value, without its NUL) starts at logon.
inline bool runValueFits(const std::u16string& value) {
  return value.size() + 1 <= kMaxRunValueUnits;
}

}  // namespace orlaven::service
