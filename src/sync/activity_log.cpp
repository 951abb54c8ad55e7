#include "sync/activity_log.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace orlaven {
namespace {

// Another program (an editor, a copy) may hold the file for a moment.
constexpr std::chrono::milliseconds kBusyRetryFor{2000};
constexpr std::chrono::milliseconds kBusyPause{5};

}  // namespace

ActivityLog::ActivityLog(std::string path) : path_(std::move(path)) {}

bool ActivityLog::appendLogLine(std::string_view text) {
  const bool appended = append(text);
  if (watch_) watch_(text);
  return appended;
}

bool ActivityLog::append(std::string_view text) {
  // The line and its CR LF go out in one write, so no other append can land
  // between them.
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back('\r');
  bytes.push_back('\n');

  std::scoped_lock lock(appendMutex_);
  const auto giveUpAt = std::chrono::steady_clock::now() + kBusyRetryFor;
  for (;;) {
    // A file that does not end in CR LF holds the fragment of a write that was
    // cut short (disk full); the line then starts on a line of its own.
    switch (platform::appendExclusive(path_, bytes, "\r\n")) {
      case platform::AppendResult::Ok:
        return true;
      case platform::AppendResult::Failed:
        return false;
      case platform::AppendResult::Busy:
        break;
    }
    if (std::chrono::steady_clock::now() >= giveUpAt) return false;
    std::this_thread::sleep_for(kBusyPause);
  }
}

}  // namespace orlaven
