// How soon what the service's engine does reaches the panels, and whether
// clients that connect and never read hold it up.
//
// A cycle's end is the moment its last line (the synchronisation line, the one
// label 1004 shows) is in Orlaven.log, as this process sees the file grow to
// hold it: the file's size is looked at every millisecond or so, and the file
// is not opened meanwhile (the engine appends with no sharing, so an open here
// would make it wait). The engine writes each line to the log before it
// publishes it to the panels.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "channel/channel_codec.h"
#include "command.h"
#include "finder.h"
#include "pipe_reader.h"
#include "platform/codepage.h"
#include "platform/win32/wide_text.h"
#include "text.h"

namespace harness {
namespace {

constexpr int kSyncLabel = 1004;
constexpr WORD kSyncNowCommand = 32775;
constexpr double kRoundLimitMs = 15000;  // no cycle, or no label change, within this: a failure
// Between rounds, so that the next cycle's line differs from this one's in its
// time prefix (whole seconds).
constexpr DWORD kRoundSpacingMs = 1100;

std::wstring fromGbk(const std::string& gbk) {
  return orlaven::platform::wideString(orlaven::platform::gbkToUtf16(gbk));
}

// The text a control holds. InternalGetWindowText reads it from the window
// itself, with no message to the panel's thread: WM_GETTEXT would queue behind
// the very update that is being timed, and GetWindowText does not read the
// controls of another process.
std::wstring heldText(HWND control) {
  wchar_t buffer[512] = {};
  const int n = InternalGetWindowText(control, buffer, 512);
  return std::wstring(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// Watches the log grow by its size alone, then finds when a line came.
class LogWatch {
 public:
  explicit LogWatch(std::wstring path) : path_(std::move(path)), start_(size()), last_(start_) {}

  void poll() {
    const ULONGLONG now = size();
    if (now > last_) {
      growth_.emplace_back(now, nowMs());
      last_ = now;
    }
  }

  // When the file was first seen to hold `line` (the last such line written
  // since the watch began), or nothing when it holds no such new line. A line
  // that came after the last look counts as seen now: later than whatever
  // showed it, so that delay is below the resolution and taken as 0.
  std::optional<double> seenAt(const std::wstring& line) {
    poll();
    const std::string bytes = readSinceStart();
    std::optional<ULONGLONG> end;
    for (size_t from = 0;;) {
      const size_t crlf = bytes.find("\r\n", from);
      if (crlf == std::string::npos) break;
      if (fromGbk(bytes.substr(from, crlf - from)) == line) end = start_ + crlf + 2;
      from = crlf + 2;
    }
    if (!end) return std::nullopt;
    for (const auto& [grownTo, at] : growth_) {
      if (grownTo >= *end) return at;
    }
    return std::nullopt;
  }

 private:
  ULONGLONG size() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  // Read after the round: the engine may hold the file for a moment, hence the
  // retries.
  std::string readSinceStart() const {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
      file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) Sleep(5);
    }
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(start_);
    std::string out;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
      char chunk[4096];
      DWORD got = 0;
      while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) out.append(chunk, got);
    }
    CloseHandle(file);
    return out;
  }

  std::wstring path_;
  ULONGLONG start_;
  ULONGLONG last_;
  std::vector<std::pair<ULONGLONG, double>> growth_;  // size, and when it was first seen
};

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  std::string text(const char* name) {
    if (values.empty()) return std::string(name) + " none";
    std::sort(values.begin(), values.end());
    char out[160];
    std::snprintf(out, sizeof out, "%s median=%.1f p90=%.1f max=%.1f", name,
                  values[values.size() / 2], values[values.size() * 9 / 10], values.back());
    return out;
  }
};

// The service's pipe as a second client: requests go out through it, and the
// moment each snapshot arrives is noted.
struct SecondClient {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  std::unique_ptr<SnapshotReader> reader;
  std::vector<std::pair<std::wstring, double>> arrivals;  // sync line, when it arrived
  std::wstring greeting;                                  // the sync line at connection

  bool open() {
    pipe = openServicePipe();
    if (pipe == INVALID_HANDLE_VALUE) return false;
    reader = std::make_unique<SnapshotReader>(pipe);
    const auto first = reader->next(3000);
    if (first) greeting = fromGbk(first->syncLine);
    return first.has_value();
  }
  ~SecondClient() {
    reader.reset();
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  }
  void poll() {
    while (auto s = reader->next(0)) arrivals.emplace_back(fromGbk(s->syncLine), nowMs());
  }
  std::optional<double> arrivedAt(const std::wstring& line) const {
    for (const auto& [text, at] : arrivals) {
      if (text == line) return at;
    }
    return std::nullopt;
  }
  bool requestSync() {
    return writeBytes(pipe, orlaven::channel::encodeRequest(orlaven::channel::Request::Sync));
  }
};

// label-latency <rounds> <log> <service|classic>: for each round, asks for one
// cycle (service: a request over the pipe; classic: the panel's command 32775)
// and takes the delay from the cycle's end to label 1004 holding its line; for
// the service also the delay to the same line reaching a second client of the
// pipe. All times in ms.
Outcome labelLatency(const Args& args) {
  long rounds = 0;
  if (!parseInt(args[0], rounds) || rounds < 1) return {2, "rounds must be a positive number"};
  const bool service = args[2] == "service";
  if (!service && args[2] != "classic") return {2, "the engine is service or classic"};
  const HWND panel = findPanel();
  if (panel == nullptr) return fail("no panel");
  const HWND label = GetDlgItem(panel, kSyncLabel);
  SecondClient client;
  if (service && !client.open()) return fail("the pipe gives no snapshot");
  Figures toLabel, toClient, cycle, pollPeriod;
  Sleep(kRoundSpacingMs);  // a cycle just before would give the first one the same line
  for (long round = 0; round < rounds; ++round) {
    LogWatch log(widen(args[1]));
    std::wstring before = heldText(label);
    const bool asked = service ? client.requestSync()
                               : PostMessageW(panel, WM_COMMAND, MAKEWPARAM(kSyncNowCommand, 0), 0);
    if (!asked) return fail("the cycle could not be asked for");
    const double asking = nowMs();
    double changedAt = 0;
    std::wstring shown;
    std::optional<double> end;
    long polls = 0;
    while (!end) {
      log.poll();
      if (service) client.poll();
      ++polls;
      shown = heldText(label);
      if (shown != before) {
        changedAt = nowMs();
        end = log.seenAt(shown);
        // Not this round's line: the panel catching up with an older state
        // (say its first snapshot, when it connected just now).
        before = shown;
      }
      if (!end && nowMs() - asking > kRoundLimitMs)
        return fail("label 1004 did not show a new line of the log: " + narrow(shown));
      if (!end) Sleep(1);
    }
    pollPeriod.add((changedAt - asking) / static_cast<double>(polls));
    toLabel.add(std::max(0.0, changedAt - *end));
    cycle.add(*end - asking);
    if (service) {
      std::optional<double> arrived;
      for (int i = 0; i < 1000 && !(arrived = client.arrivedAt(shown)); ++i) {
        Sleep(1);
        client.poll();
      }
      if (!arrived) return fail("the second client never got the line");
      toClient.add(std::max(0.0, *arrived - *end));
    }
    Sleep(kRoundSpacingMs);
  }
  std::string out = "rounds=" + std::to_string(rounds) + " | " + toLabel.text("end_to_label_ms");
  if (service) out += " | " + toClient.text("end_to_second_client_ms");
  out += " | " + cycle.text("request_to_end_ms") + " | " + pollPeriod.text("poll_period_ms");
  return ok(out);
}

// stalled-cycles <stalled> <rounds> <log>: connects <stalled> clients to the
// service's pipe that never read (none: the same figures without them), then asks for <rounds>
// cycles through a client that reads. Prints, per round, the time from the request to the cycle's
// end in the log (the engine's cycle) and from there to the reading client having the cycle's line
// (another client's state), how many stalled clients the service dropped, and how many bytes wait
// unread in the pipes of the others at the end (that they were stalled indeed).
Outcome stalledCycles(const Args& args) {
  long stalledCount = 0;
  long rounds = 0;
  if (!parseInt(args[0], stalledCount) || stalledCount < 0 || stalledCount > 60)
    return {2, "stalled clients: 0 to 60"};
  if (!parseInt(args[1], rounds) || rounds < 1) return {2, "rounds must be a positive number"};
  std::vector<HANDLE> stalled;
  auto closeAll = [&] {
    for (HANDLE h : stalled) CloseHandle(h);
  };
  for (long i = 0; i < stalledCount; ++i) {
    const HANDLE h = openServicePipe();
    if (h == INVALID_HANDLE_VALUE) {
      closeAll();
      return fail("stalled client " + std::to_string(i) + " did not connect");
    }
    stalled.push_back(h);
  }
  SecondClient client;
  Figures cycle, state;
  std::string failure;
  if (!client.open()) failure = "the reading client got no snapshot";
  std::wstring last = client.greeting;
  Sleep(kRoundSpacingMs);  // a cycle just before would give the first one the same line
  for (long round = 0; failure.empty() && round < rounds; ++round) {
    LogWatch log(widen(args[2]));
    if (!client.requestSync()) {
      failure = "the request was not written";
      break;
    }
    const double asking = nowMs();
    std::optional<std::pair<std::wstring, double>> fresh;
    while (!fresh) {
      log.poll();
      client.poll();
      for (const auto& arrival : client.arrivals) {
        if (arrival.first != last) {
          fresh = arrival;
          break;
        }
      }
      client.arrivals.clear();
      if (!fresh && nowMs() - asking > kRoundLimitMs) {
        failure = "round " + std::to_string(round) + ": no new line reached the reading client";
        break;
      }
      if (!fresh) Sleep(1);
    }
    if (!fresh) break;
    last = fresh->first;
    const std::optional<double> end = log.seenAt(fresh->first);
    if (!end) {
      failure = "round " + std::to_string(round) +
                ": the line is not new in the log: " + narrow(fresh->first);
      break;
    }
    cycle.add(*end - asking);
    state.add(std::max(0.0, fresh->second - *end));
    Sleep(kRoundSpacingMs);
  }
  // A stalled client the service dropped (its write pending too long) reads
  // as disconnected; the others hold what the service wrote on to them.
  DWORD leastUnread = MAXDWORD;
  long dropped = 0;
  for (HANDLE h : stalled) {
    DWORD unread = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &unread, nullptr)) {
      ++dropped;
      continue;
    }
    leastUnread = std::min(leastUnread, unread);
  }
  if (leastUnread == MAXDWORD) leastUnread = 0;
  closeAll();
  if (!failure.empty()) return fail(failure);
  return ok("stalled=" + std::to_string(stalledCount) + " rounds=" + std::to_string(rounds) +
            " | dropped=" + std::to_string(dropped) +
            " | least_unread_bytes=" + std::to_string(leastUnread) + " | " +
            cycle.text("request_to_end_ms") + " | " + state.text("end_to_reader_ms"));
}

}  // namespace

const std::vector<Command>& latencyCommands() {
  static const std::vector<Command> commands = {
      {"label-latency",
       "<rounds> <log> <service|classic>  ms from each cycle's end in the log to label 1004", 3, 3,
       labelLatency},
      {"stalled-cycles",
       "<stalled> <rounds> <log>  cycles asked for while clients of the pipe never read", 3, 3,
       stalledCycles},
  };
  return commands;
}

}  // namespace harness
