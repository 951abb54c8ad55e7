// RegSetKeyValueW and RegDeleteTreeW are documented by Microsoft; the values
// are those of "Event Sources" and "Event Categories". Under HKLM only
// administrators and SYSTEM may write them.
#include "apps/classic/event_source.h"

#include <windows.h>

#include "service/event_ids.h"

namespace orlaven::service {

namespace {

constexpr wchar_t kSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Orlaven";
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

bool setText(const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSourceKey, name, REG_EXPAND_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool setNumber(const wchar_t* name, DWORD value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSourceKey, name, REG_DWORD, &value, sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

bool registerEventSource(const std::wstring& folder) {
  const std::wstring image = folder + L"\\OrlavenService.exe";
  return setText(L"EventMessageFile", image) && setText(L"CategoryMessageFile", image) &&
         setNumber(L"CategoryCount", kEventCategoryCount) &&
         setNumber(L"TypesSupported", kTypesSupported);
}

bool unregisterEventSource() {
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSourceKey);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace orlaven::service
