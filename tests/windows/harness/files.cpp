// Subcommands that play another program beside Orlaven: holding a file open
// without sharing, as a virus scanner or a backup tool does, and watching for
// windows until the script says it is done. Paths are Windows paths (Z:\...).
#include <windows.h>

#include "command.h"
#include "finder.h"
#include "text.h"

namespace harness {
namespace {

constexpr DWORD kStopFilePollMs = 20;
constexpr ULONGLONG kLongestWaitMs = 120000;  // a script that never says "stop" still ends
constexpr ULONGLONG kSharedOpenRetryMs = 5000;

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits until `stopFile` exists (or the longest wait has passed), calling
// `each` at every poll.
template <typename Each>
void untilStopFile(const std::string& stopFile, Each each) {
  const ULONGLONG end = GetTickCount64() + kLongestWaitMs;
  do {
    each();
    Sleep(kStopFilePollMs);
  } while (!exists(stopFile) && GetTickCount64() < end);
}

Outcome hold(const Args& args) {
  // A script's `held` probe opens the file for a moment, sharing everything:
  // an open without sharing that meets it is refused with a sharing
  // violation, and is asked again.
  const ULONGLONG end = GetTickCount64() + kSharedOpenRetryMs;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    file = CreateFileA(args[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION ||
        GetTickCount64() >= end) {
      break;
    }
    Sleep(kStopFilePollMs);
  }
  if (file == INVALID_HANDLE_VALUE)
    return fail("cannot open " + args[0] + ": error " + std::to_string(error));
  untilStopFile(args[1], [] {});
  CloseHandle(file);
  return ok("released");
}

Outcome held(const Args& args) {
  const HANDLE file = CreateFileA(args[0].c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return fail("not held");
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION ? ok("held")
                                          : fail("cannot open: error " + std::to_string(error));
}

Outcome quietUntil(const Args& args) {
  long pid = 0;
  if (!parseInt(args[0], pid)) return {2, "bad number"};
  std::string seen;
  // Says it is watching only once it has looked the first time.
  bool announced = false;
  untilStopFile(args[1], [&] {
    for (const auto& w : programWindows()) {
      if (!w.visible || w.pid == static_cast<DWORD>(pid)) continue;
      const std::string line = "pid=" + std::to_string(w.pid) + " class=" + narrow(w.className) +
                               " title=\"" + narrow(w.title) + "\"";
      if (seen.find(line) == std::string::npos) seen += line + "\n";
    }
    if (!announced) {
      const HANDLE ready = CreateFileA(args[2].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
      announced = true;
    }
  });
  return seen.empty() ? ok("quiet") : fail("windows appeared:\n" + seen);
}

}  // namespace

const std::vector<Command>& fileCommands() {
  static const std::vector<Command> commands = {
      {"hold", "<path> <stop-file>  keep the file open with no sharing until stop-file exists", 2,
       2, hold},
      {"held", "<path>  another open without sharing holds the file", 1, 1, held},
      {"quiet-until",
       "<pid|0> <stop-file> <ready-file>  no visible window of another program process appears "
       "until stop-file exists; ready-file is made once watching",
       3, 3, quietUntil},
  };
  return commands;
}

}  // namespace harness
