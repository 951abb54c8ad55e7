// Whether /install may register the programs of a folder: its path (no
// network share, no removable or unknown drive) and who may write the folder
// and its program files (service/write_access.h), read from their access
// lists with GetNamedSecurityInfoW.
#pragma once

#include <string>

namespace orlaven::service {

// Empty when `folder` (no closing backslash) is safe; otherwise the lines to
// report: what is wrong, who may write what, and what to do instead.
std::wstring unsafeFolderReport(const std::wstring& folder);

// The folder of the installed service's image (its ImagePath without the
// quotes and the file name); empty when there is no service "Orlaven".
std::wstring installedServiceFolder();

}  // namespace orlaven::service
