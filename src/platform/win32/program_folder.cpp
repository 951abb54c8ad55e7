#include "platform/win32/program_folder.h"

#include <windows.h>

namespace orlaven::platform {

std::wstring programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
}

std::wstring programFolder() {
  const std::wstring path = programPath();
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  std::wstring folder = path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

bool enterProgramFolder() {
  const std::wstring folder = programFolder();
  return !folder.empty() && SetCurrentDirectoryW(folder.c_str()) != 0;
}

}  // namespace orlaven::platform
