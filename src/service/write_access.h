// Who, besides SYSTEM, Administrators and TrustedInstaller, may change the
// program's folder or its programs: read from the object's security
// descriptor as SDDL text (what ConvertSecurityDescriptorToStringSecurity-
// DescriptorW gives for GetNamedSecurityInfoW's owner and DACL). /install
// refuses a folder that anyone else may write, since the service runs its
// programs as LOCAL SERVICE with the right to set the time, and the logon
// entry runs OrlavenPanel.exe in every session, administrators' included.
//
// What counts as writing ("File Security and Access Rights", "ACE Strings"):
// FILE_WRITE_DATA (a folder: add a file), FILE_APPEND_DATA (a folder: add a
// folder), FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC,
// WRITE_OWNER, GENERIC_WRITE and GENERIC_ALL, and on a folder
// FILE_DELETE_CHILD (delete, and so replace, any file in it); the owner may
// always change the access list. An allow entry counts whether it applies to
// the object or is only inherited by what is created in a folder (files an
// administrator adds would get it). Deny entries are not counted: the
// decision never rests on their order. CREATOR OWNER and OWNER RIGHTS entries
// stand for the owner, judged as the owner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlaven::service {

enum class ObjectKind { Folder, File };

struct WriteAccessVerdict {
  bool parsed = false;  // the text was a security descriptor this reads
  // Each trustee other than the trusted ones that may write, with what it may
  // do, e.g. "BU（写入数据、删除子项）"; the owner as "所有者 <sid>".
  std::vector<std::string> writers;
  bool safe() const { return parsed && writers.empty(); }
};

// `trusted`: further SIDs, in SDDL form, that may write (the administrator
// running /install, whose own account owns what it creates).
WriteAccessVerdict judgeWriteAccess(std::string_view sddl, ObjectKind kind,
                                    const std::vector<std::string>& trusted = {});

// Paths /install refuses before it looks at any access list: a network path
// (\\server\share, \\?\UNC\...), which the service cannot load its image
// from as LOCAL SERVICE, and a drive the system reports as remote, removable
// or unknown (GetDriveTypeW's DRIVE_UNKNOWN 0, DRIVE_NO_ROOT_DIR 1,
// DRIVE_REMOVABLE 2, DRIVE_REMOTE 4, DRIVE_CDROM 5, DRIVE_RAMDISK 6; only
// DRIVE_FIXED 3 is accepted). `driveType` is GetDriveTypeW's answer for the
// path's root. An empty text when the path is accepted, else the reason.
std::u16string refusedPathReason(std::u16string_view path, unsigned driveType);

}  // namespace orlaven::service
