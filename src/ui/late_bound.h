// Windows' own DLLs and functions taken at run time: functions that older
// supported versions lack (so the program still starts there and takes its
// fallback), and libraries that only some paths need (so an ordinary start
// neither maps them nor pays for their start-up).
#pragma once

#include <windows.h>

namespace orlaven::ui {

// `name` in `module` (already loaded in the process: user32.dll, kernel32.dll),
// or null when this Windows does not have it.
template <class Function>
Function lateBound(const wchar_t* module, const char* name) {
  const HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// `name` (e.g. L"ole32.dll") loaded from the system folder by its full path,
// never a file of that name beside the program or in the current folder (the
// search order's first places for a bare name, and for a library that is no
// Known DLL, such as comctl32.dll); null when it cannot be loaded.
// LOAD_LIBRARY_SEARCH_SYSTEM32 keeps the library's own dependencies to the
// system folder as well; Windows 7 without KB2533623 refuses the flag with
// ERROR_INVALID_PARAMETER, and then the full path alone is used. Wine maps
// its builtin library whatever the path says.
inline HMODULE loadSystemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // Longer than the buffer: the size it needs comes back instead (then >= MAX_PATH).
  if (length == 0 || length + 1 + lstrlenW(name) >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  lstrcpyW(path + length + 1, name);
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(path);
  return module;
}

}  // namespace orlaven::ui
