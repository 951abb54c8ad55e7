// One of Windows' own DLLs loaded at run time from the system folder.
#pragma once

#include <windows.h>

namespace orlaven::platform {

// `name` (e.g. L"ole32.dll") loaded from the system folder by its full path,
// never a file of that name beside the program or in the current folder (the
// search order's first places for a bare name, and for a library that is no
// Known DLL, such as comctl32.dll or iphlpapi.dll); null when it cannot be
// loaded. LOAD_LIBRARY_SEARCH_SYSTEM32 keeps the library's own dependencies
// to the system folder as well; Windows 7 without KB2533623 refuses the flag
// with ERROR_INVALID_PARAMETER, and then the full path alone is used. Wine
// maps its builtin library whatever the path says.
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

// `name` in `module`, as a pointer of the caller's function type; null when
// the module or the function is missing.
template <class Function>
Function functionIn(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void(*)(): the one function-pointer cast that carries no signature.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// `name` in `module` (already loaded in the process: user32.dll, kernel32.dll),
// or null when this Windows does not have it: functions that older supported
// versions lack, so the program still starts there and takes its fallback.
template <class Function>
Function lateBound(const wchar_t* module, const char* name) {
  return functionIn<Function>(GetModuleHandleW(module), name);
}

}  // namespace orlaven::platform
