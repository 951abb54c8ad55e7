// The service's pipe \\.\pipe\Orlaven as a client of the harness sees it:
// connecting, writing a request, and reading the snapshots the service sends.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel/channel_codec.h"

namespace harness {

// Opens the pipe for reading snapshots and writing requests (overlapped);
// tries for up to 3 s, since between two clients the service may have no
// instance listening for a moment. INVALID_HANDLE_VALUE when it never opened.
HANDLE openServicePipe();

// Writes all of `bytes`, waiting for the write to complete.
bool writeBytes(HANDLE pipe, const std::vector<std::uint8_t>& bytes);

// The UTF-8 form of a GBK text of the channel.
std::string gbkText(const std::string& gbk);

// ms on a monotonic clock (QueryPerformanceCounter), shared by every process of
// the machine.
double nowMs();

// Reads snapshots as they come from a pipe opened by openServicePipe.
class SnapshotReader {
 public:
  explicit SnapshotReader(HANDLE pipe);
  ~SnapshotReader();  // cancels a read still pending
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  // The next snapshot, or nothing when none came within `ms` (0: only what has
  // arrived already) or the pipe broke.
  std::optional<orlaven::channel::Snapshot> next(DWORD ms);
  bool broken() const { return broken_ || frames_.broken(); }

 private:
  HANDLE pipe_;
  HANDLE event_;
  OVERLAPPED read_{};
  bool pending_ = false;
  bool broken_ = false;
  std::array<std::uint8_t, 2048> buffer_{};
  orlaven::channel::FrameReader frames_;
};

}  // namespace harness
