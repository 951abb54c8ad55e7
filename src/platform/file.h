// Whole-file operations on small files named relative to the current directory.
// Only regular files are read or written: a directory, a device or a pipe in a
// file's place is refused at once, and no open ever waits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlaven::platform {

enum class AppendResult {
  Ok,      // every byte reached the file, after its previous last byte
  Busy,    // another open holds the file; worth trying again shortly
  Failed,  // cannot be opened or written (no access, disk full, not a regular file, ...)
};

// Opens `path` (creating it when missing, never truncating), held against every
// other open for the duration, moves to its end, writes `bytes` and closes it.
// When `lineEnd` is given and the file is not empty and does not end with it
// (an earlier write was cut short), `lineEnd` goes first, in the same write, so
// the fragment before it stays on a line of its own.
AppendResult appendExclusive(const std::string& path, std::span<const std::uint8_t> bytes,
                             std::string_view lineEnd = {});

enum class OpenStatus {
  Ok,          // a regular file, open for reading
  Missing,     // nothing of that name
  Unopenable,  // there, but cannot be opened now (held by another program, no access)
  NotRegular,  // a directory, device, pipe or anything else that is not a plain file
};

// A regular file open for reading, closed with the object. Reads go forward
// from the start and never past the size the file had when it was opened.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  OpenStatus status() const { return status_; }
  std::uint64_t size() const { return size_; }  // in bytes, when open

  // Appends the next `count` bytes to `out`. False, with `out` as it was,
  // unless all of them arrived.
  bool read(std::size_t count, std::vector<std::uint8_t>& out);

 private:
  OpenStatus status_ = OpenStatus::Missing;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::intptr_t handle_ = -1;  // descriptor or HANDLE, by platform
};

enum class ReadStatus { Ok, Missing, Unreadable };

// Reads the whole of `path` (a regular file) into `out`.
inline ReadStatus readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  out.clear();
  FileReader file(path);
  if (file.status() == OpenStatus::Missing) return ReadStatus::Missing;
  if (file.status() != OpenStatus::Ok) return ReadStatus::Unreadable;
  return file.read(static_cast<std::size_t>(file.size()), out) ? ReadStatus::Ok
                                                               : ReadStatus::Unreadable;
}

bool fileExists(const std::string& path);

// Replaces `path` with `bytes` so that a reader sees either the old file or the
// new one whole: the bytes go to a temporary file beside it, are flushed, and the
// temporary then takes the name in one step. Temporaries left beside the file by
// an earlier, interrupted replacement are removed first (one program instance
// writes the file), and a temporary name that is taken is passed over for
// another. False when anything failed; the old file is then untouched.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The prefix of every temporary name replaceFile uses for `path`.
inline std::string temporaryPrefix(const std::string& path) {
  return path + ".tmp";
}

}  // namespace orlaven::platform
