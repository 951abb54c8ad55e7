// Whole-file operations with Win32 handles. An append opens the file shared
// with no other open, so a second opener is refused until it is closed. Only
// what GetFileType calls a disk file is read or written: a device or a pipe in
// a file's place is refused.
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
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

// Reads exactly `count` bytes at the current position; false on an error or an early end.
bool readAll(HANDLE file, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t left = count - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(file, into + done, chunk, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

bool isDiskFile(HANDLE file, std::uint64_t* size = nullptr) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length)) return false;
  if (size) *size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool seekTo(HANDLE file, std::int64_t offset, DWORD from) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  return SetFilePointerEx(file, distance, nullptr, from) != FALSE;
}

// True when the last lineEnd.size() bytes of the file are `lineEnd`, or the
// file is empty.
bool endsWith(HANDLE file, std::uint64_t size, std::string_view lineEnd) {
  if (size == 0) return true;
  if (size < lineEnd.size()) return false;
  char tail[8];
  if (lineEnd.size() > sizeof tail) return false;
  if (!seekTo(file, -static_cast<std::int64_t>(lineEnd.size()), FILE_END)) return false;
  if (!readAll(file, reinterpret_cast<std::uint8_t*>(tail), lineEnd.size())) return false;
  return std::string_view(tail, lineEnd.size()) == lineEnd;
}

std::string directoryPrefixOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Removes every "<name>.tmp*" beside `path`: temporaries of replacements that
// were cut short (a crash, a kill) before their rename. One that cannot be
// removed (held, read-only) stays; its name is then passed over.
void removeStaleTemporaries(const std::string& path) {
  const std::string pattern = temporaryPrefix(path) + "*";
  const std::string directory = directoryPrefixOf(path);
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileA((directory + found.cFileName).c_str());
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

AppendResult appendExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                             std::string_view lineEnd) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? AppendResult::Busy
                                                                             : AppendResult::Failed;
  }
  std::uint64_t size = 0;
  bool written = isDiskFile(file, &size);
  if (written && !lineEnd.empty() && !endsWith(file, size, lineEnd)) {
    std::vector<std::uint8_t> joined(lineEnd.begin(), lineEnd.end());
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    written = seekTo(file, 0, FILE_END) && writeAll(file, joined);
  } else if (written) {
    written = seekTo(file, 0, FILE_END) && writeAll(file, bytes);
  }
  const bool closed = CloseHandle(file) != FALSE;
  return written && closed ? AppendResult::Ok : AppendResult::Failed;
}

FileReader::FileReader(const std::string& path) {
  // A directory cannot be opened as a file at all; tell it apart from a file
  // that is merely held.
  if (isDirectory(path)) {
    status_ = OpenStatus::NotRegular;
    return;
  }
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    status_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                  ? OpenStatus::Missing
                  : OpenStatus::Unopenable;
    return;
  }
  if (!isDiskFile(file, &size_)) {
    CloseHandle(file);
    status_ = OpenStatus::NotRegular;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  status_ = OpenStatus::Ok;
}

FileReader::~FileReader() {
  if (status_ == OpenStatus::Ok) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool FileReader::read(std::size_t count, std::vector<std::uint8_t>& out) {
  if (status_ != OpenStatus::Ok || count > size_ - position_) return false;
  const std::size_t before = out.size();
  out.resize(before + count);
  if (!readAll(reinterpret_cast<HANDLE>(handle_), out.data() + before, count)) {
    out.resize(before);
    return false;
  }
  position_ += count;
  return true;
}

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  removeStaleTemporaries(path);

  // A temporary beside the file, named after this process and a counter. Process
  // ids come back, so a name may still be taken by a temporary that could not be
  // removed: pass it over for the next one.
  constexpr int kNameAttempts = 1000;
  static std::atomic<unsigned> counter{0};
  const std::string stem = temporaryPrefix(path) + std::to_string(GetCurrentProcessId()) + "-";
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = stem + std::to_string(counter.fetch_add(1));
    file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    // Only a taken name is worth another try; anything else (no folder, no
    // access) fails every name alike.
    if (!fileExists(temp)) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  if (ok) {
    ok = MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  if (!ok) DeleteFileA(temp.c_str());
  return ok;
}

}  // namespace orlaven::platform
