// Holds a file the way another program does (another appender, a virus
// scanner, a backup tool), until released or destroyed.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orlaven::test {

// Windows: the file open with no sharing at all, so every other open fails.
// POSIX: the exclusive flock every appender of the program takes. The file is
// created when missing.
class FileHold {
 public:
  explicit FileHold(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) release();
#endif
  }
  ~FileHold() {
    release();
  }
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  bool held() const {
#ifdef _WIN32
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }

  // Lets go of the file; nothing when it is not held.
  void release() {
#ifdef _WIN32
    if (held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (held()) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace orlaven::test
