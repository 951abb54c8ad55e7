// Whole-file operations with Win32 handles. An append opens the file shared
// with no other open, so a second opener is refused until it is closed.
#include "platform/file.h"

#include <windows.h>

#include <atomic>

namespace orlaven::platform {
namespace {

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

AppendResult appendExclusive(const std::string& path, std::span<const std::uint8_t> bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? AppendResult::Busy
                                                                              : AppendResult::Failed;
  }
  LARGE_INTEGER zero{};
  const bool written = SetFilePointerEx(file, zero, nullptr, FILE_END) && writeAll(file, bytes);
  const bool closed = CloseHandle(file) != FALSE;
  return written && closed ? AppendResult::Ok : AppendResult::Failed;
}

ReadStatus readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  out.clear();
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                           : ReadStatus::Unreadable;
  }
  std::uint8_t chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      CloseHandle(file);
      out.clear();
      return ReadStatus::Unreadable;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return ReadStatus::Ok;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A temporary beside the file, named after this process and a counter so two
  // writers never share one; it takes the file's name in one step.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1));
  const HANDLE file =
      CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  if (ok) ok = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!ok) DeleteFileA(temp.c_str());
  return ok;
}

}  // namespace orlaven::platform
