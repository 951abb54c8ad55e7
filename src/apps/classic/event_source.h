// The event source "Orlaven" of the Application log, as /install registers
// it (the package writes the same values from its Registry table):
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Orlaven with
// EventMessageFile and CategoryMessageFile naming OrlavenService.exe (its
// message table), CategoryCount and TypesSupported (error, warning,
// information).
#pragma once

#include <string>

namespace orlaven::service {

bool registerEventSource(const std::wstring& folder);
bool unregisterEventSource();

}  // namespace orlaven::service
