// Whole-file operations on small files named relative to the current directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orlaven::platform {

enum class AppendResult {
  Ok,      // every byte reached the file, after its previous last byte
  Busy,    // another open holds the file; worth trying again shortly
  Failed,  // cannot be opened or written (no access, disk full, ...)
};

// Opens `path` (creating it when missing, never truncating), held against every
// other open for the duration, moves to its end, writes `bytes` and closes it.
AppendResult appendExclusive(const std::string& path, std::span<const std::uint8_t> bytes);

enum class ReadStatus { Ok, Missing, Unreadable };

// Reads the whole of `path` into `out`.
ReadStatus readWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

bool fileExists(const std::string& path);

// Replaces `path` with `bytes` so that a reader sees either the old file or the
// new one whole: the bytes go to a temporary file beside it, are flushed, and the
// temporary then takes the name in one step. False when anything failed; the old
// file is then untouched.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace orlaven::platform
