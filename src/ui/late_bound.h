// Functions of Windows' own DLLs that older supported versions lack, looked up
// at run time so the program still starts there and takes its fallback.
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

}  // namespace orlaven::ui
