// Whole-file operations with POSIX descriptors. The exclusive hold of an append
// is an flock on the open file, which every appender of this program takes.
// Every open is non-blocking, so a FIFO in a file's place cannot stall it, and
// fstat then tells a regular file from anything else.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orlaven::platform {
namespace {

// Writes all of `bytes`, going on after short writes and interruptions.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `count` bytes at `offset`; false on an error or an early end.
bool readAllAt(int fd, std::uint8_t* into, std::size_t count, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool isRegular(int fd, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// True when the last lineEnd.size() bytes of the file are `lineEnd`, or the
// file is empty.
bool endsWith(int fd, std::uint64_t size, std::string_view lineEnd) {
  if (size == 0) return true;
  if (size < lineEnd.size()) return false;
  char tail[8];
  if (lineEnd.size() > sizeof tail) return false;
  if (!readAllAt(fd, reinterpret_cast<std::uint8_t*>(tail), lineEnd.size(),
                 size - lineEnd.size())) {
    return false;
  }
  return std::string_view(tail, lineEnd.size()) == lineEnd;
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes every "<name>.tmp*" beside `path`: temporaries of replacements that
// were cut short (a crash, a kill) before their rename.
void removeStaleTemporaries(const std::string& path) {
  const std::string directory = directoryOf(path);
  const std::string prefix = temporaryPrefix(nameOf(path));
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

AppendResult appendExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                             std::string_view lineEnd) {
  // Read access too, to look at the last bytes; O_NONBLOCK so that a FIFO
  // opens at once (and is then refused below).
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return AppendResult::Failed;
  std::uint64_t size = 0;
  if (!isRegular(fd)) {
    ::close(fd);
    return AppendResult::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? AppendResult::Busy : AppendResult::Failed;
  }
  // The size under the lock: no appender of ours can change it from here on.
  bool written = isRegular(fd, &size);
  if (written && !lineEnd.empty() && !endsWith(fd, size, lineEnd)) {
    std::vector<std::uint8_t> joined(lineEnd.begin(), lineEnd.end());
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    written = writeAll(fd, joined);  // O_APPEND: after the file's last byte
  } else if (written) {
    written = writeAll(fd, bytes);
  }
  const bool closed = ::close(fd) == 0;  // also releases the lock
  return written && closed ? AppendResult::Ok : AppendResult::Failed;
}

FileReader::FileReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    status_ = errno == ENOENT || errno == ENOTDIR ? OpenStatus::Missing : OpenStatus::Unopenable;
    return;
  }
  if (!isRegular(fd, &size_)) {
    ::close(fd);
    status_ = OpenStatus::NotRegular;
    return;
  }
  handle_ = fd;
  status_ = OpenStatus::Ok;
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FileReader::read(std::size_t count, std::vector<std::uint8_t>& out) {
  if (status_ != OpenStatus::Ok || count > size_ - position_) return false;
  const std::size_t before = out.size();
  out.resize(before + count);
  if (!readAllAt(static_cast<int>(handle_), out.data() + before, count, position_)) {
    out.resize(before);
    return false;
  }
  position_ += count;
  return true;
}

bool fileExists(const std::string& path) {
  // A name that is there but cannot be followed (a link loop, no search right)
  // exists too: only a name that is plainly absent does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  removeStaleTemporaries(path);

  // A uniquely named temporary in the same directory, so the rename below stays
  // within one file system and is atomic. mkostemp never reuses a taken name.
  std::string temp = temporaryPrefix(path) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  // mkostemp creates the file 0600. The new file keeps the old one's
  // permission bits only when the name leads to a regular file (stat follows
  // a symbolic link to its target, which the rename then replaces with the
  // new file); never set-uid, set-gid or sticky. A link to a device (/dev/zero
  // is rw-rw-rw-), to nothing, or no old file at all gives the usual 0644.
  struct stat old {};
  const mode_t mode =
      ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0644;

  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the new name itself durable; the replacement has happened either way.
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace orlaven::platform
