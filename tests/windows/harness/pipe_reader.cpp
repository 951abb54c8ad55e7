#include "pipe_reader.h"

#include <span>

#include "platform/codepage.h"
#include "platform/names.h"

namespace harness {

namespace {}

HANDLE openServicePipe() {
  const DWORD start = GetTickCount();
  for (;;) {
    const HANDLE pipe = CreateFileW(orlaven::names::kPipe, GENERIC_READ | FILE_WRITE_DATA, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE || GetTickCount() - start > 3000) return pipe;
    Sleep(50);
  }
}

bool writeBytes(HANDLE pipe, const std::vector<std::uint8_t>& bytes) {
  OVERLAPPED write{};
  write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  bool ok = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) ||
            GetLastError() == ERROR_IO_PENDING;
  ok = ok && GetOverlappedResult(pipe, &write, &done, TRUE) && done == bytes.size();
  CloseHandle(write.hEvent);
  return ok;
}

std::string gbkText(const std::string& gbk) {
  return orlaven::platform::gbkToUtf8(gbk);
}

double nowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

SnapshotReader::SnapshotReader(HANDLE pipe)
    : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SnapshotReader::~SnapshotReader() {
  if (pending_) {
    CancelIoEx(pipe_, &read_);
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, &read_, &ignored, TRUE);
  }
  CloseHandle(event_);
}

std::optional<orlaven::channel::Snapshot> SnapshotReader::next(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (auto body = frames_.next()) return orlaven::channel::decodeSnapshot(*body);
    if (broken()) return std::nullopt;
    if (!pending_) {
      read_ = OVERLAPPED{};
      read_.hEvent = event_;
      if (!ReadFile(pipe_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &read_) &&
          GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
        broken_ = true;
        return std::nullopt;
      }
      pending_ = true;
    }
    const DWORD spent = GetTickCount() - start;
    if (WaitForSingleObject(event_, spent >= ms ? 0 : ms - spent) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD got = 0;
    pending_ = false;
    if (!GetOverlappedResult(pipe_, &read_, &got, FALSE) && GetLastError() != ERROR_MORE_DATA) {
      broken_ = true;
      return std::nullopt;
    }
    frames_.feed(std::span<const std::uint8_t>(buffer_.data(), got));
  }
}

}  // namespace harness
