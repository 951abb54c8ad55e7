// Who may do what to the service's channel and files, as security descriptor
// strings (SDDL) and access masks: data that the tests read against the
// documented forms, since Wine enforces none of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/names.h"

namespace orlaven::service {

// The service's own SID, "S-1-5-80-" and five decimal sub-authorities: the
// SHA-1 of the service name in upper case as UTF-16LE, read as five
// little-endian 32-bit words (how Windows names "NT SERVICE\<name>"). ASCII names.
std::string serviceSid(std::string_view serviceName);

// Access masks (winnt.h values, written out so the portable tests read them).
inline constexpr std::uint32_t kFileGenericRead = 0x00120089;   // FILE_GENERIC_READ
inline constexpr std::uint32_t kFileGenericWrite = 0x00120116;  // FILE_GENERIC_WRITE
inline constexpr std::uint32_t kFileWriteData = 0x00000002;     // FILE_WRITE_DATA
// What an interactive user may do to the pipe: read the state and write
// requests. Deliberately without FILE_APPEND_DATA, which on a pipe is
// FILE_CREATE_PIPE_INSTANCE (a user holding it could serve a rogue instance),
// and without WRITE_DAC, WRITE_OWNER and DELETE.
inline constexpr std::uint32_t kPipeUserAccess = kFileGenericRead | kFileWriteData;
// What the service's SID may do to Orlaven.log: read and write (the log is
// opened for reading and writing to append).
inline constexpr std::uint32_t kLogFileAccess = kFileGenericRead | kFileGenericWrite;

// The pipe's access list: protected (nothing inherited); SYSTEM,
// Administrators and the service's own SID (which creates the further
// instances) full control; interactive users kPipeUserAccess. Nobody else,
// including network logons and anonymous, gets anything. An explicit medium
// integrity label (no write up) lets the panels' medium-integrity processes
// write to a pipe created by a service of system integrity; lower ones
// (low-integrity sandboxes) may not.
std::string pipeSddl(const std::string& serviceSid);

// The one entry /install adds to Orlaven.log's access list (the entries it
// already has stay): the service's SID may read and write that file, nothing else.
std::string logFileAceSddl(const std::string& serviceSid);

}  // namespace orlaven::service
