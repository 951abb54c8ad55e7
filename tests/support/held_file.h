// A file that another program holds for a while (a virus scanner, a backup
// tool): its name is there, but no read of it succeeds until the holder lets
// go. On Windows the file itself is held open with no sharing; on POSIX, where
// a lock stops no read, the name is a link to itself (ELOOP, which reads the
// same way) while the file's bytes wait beside it under another name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_hold.h"
#include "support/temp_dir.h"

namespace orlaven::test {

class HeldFile {
 public:
  HeldFile(const std::string& path, const std::vector<std::uint8_t>& bytes) : path_(path) {
#ifdef _WIN32
    TempDir::write(path, bytes);
    hold_.emplace(path);
    EXPECT_TRUE(hold_->held());
#else
    TempDir::write(waiting(), bytes);
    std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
#endif
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The holder lets go: the file is there to read, with its bytes.
  void release() {
#ifdef _WIN32
    hold_.reset();
#else
    if (std::filesystem::is_symlink(path_)) {
      std::filesystem::remove(path_);
      std::filesystem::rename(waiting(), path_);
    }
#endif
  }

  // The holder lets go of the file and deletes it.
  void releaseAndRemove() {
    release();
    std::filesystem::remove(path_);
  }

  bool there() const {
    return std::filesystem::exists(std::filesystem::symlink_status(path_));
  }

 private:
  std::string path_;
#ifdef _WIN32
  std::optional<FileHold> hold_;
#else
  std::string waiting() const {
    return path_ + ".held";
  }
#endif
};

}  // namespace orlaven::test
