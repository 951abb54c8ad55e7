// The machine-wide name "Global\ORLAVEN" that keeps one engine per machine:
// whose object may be taken as another engine's, and the access list the
// service and the classic program create theirs with. Any user of the desk
// may create an object of that name first (only file mappings and symbolic
// links in the global namespace need a privilege), so an existing one counts
// as an engine only when its owner is one that a standard user cannot make
// owner: SYSTEM, the Administrators group or the service's own SID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlaven::service {

inline constexpr char kSystemSid[] = "S-1-5-18";              // NT AUTHORITY\SYSTEM
inline constexpr char kAdministratorsSid[] = "S-1-5-32-544";  // BUILTIN\Administrators

// Whether an existing mutex whose owner is `ownerSid` (string form, as
// ConvertSidToStringSid writes it: "S-1-5-18") is an engine's: SYSTEM,
// Administrators or `serviceSid`. Anything else (a user, LOCAL SERVICE, an
// empty or malformed text) is a stranger's, refused.
bool engineMutexOwnerTrusted(std::string_view ownerSid, std::string_view serviceSid);

// The security descriptor the engine's mutex is created with: owner `owner`
// (an SDDL alias such as "BA" or a SID string; the creator's token must hold
// it as a group it may assign as owner), protected access list granting
// MUTEX_ALL_ACCESS to SYSTEM, Administrators and the service's SID, and
// nothing to anybody else.
std::string engineMutexSddl(std::string_view owner, const std::string& serviceSid);

// MUTEX_ALL_ACCESS (winnt.h), written out so the portable tests read it.
inline constexpr std::uint32_t kMutexAllAccess = 0x001F0001;

}  // namespace orlaven::service
