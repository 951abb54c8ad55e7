// The activity log "Orlaven.log": GBK lines, CR LF, append only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/names.h"

namespace orlaven {

// Where formatted lines go. The program's sink is the activity log file; the
// diagnostic tool prints them instead.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `text` is one formatted GBK line without a line end. False when the line
  // could not be recorded; callers carry on either way.
  virtual bool appendLogLine(std::string_view text) = 0;
};

class ActivityLog : public LogSink {
 public:
  // `path` is the bare name "Orlaven.log" in the program; tests point it elsewhere.
  explicit ActivityLog(std::string path = names::kLogFile);

  // Appends `text` followed by CR LF. Appends from the threads of this process
  // are serialised, and a file held for a moment by another program is retried
  // briefly, so each line lands whole on a line of its own; when the file does
  // not end in CR LF (an earlier write was cut short), the line is preceded by
  // CR LF. Only a regular file is appended to. Returns false when the line
  // could not be written at all.
  bool appendLogLine(std::string_view text) override;

  // Called with every line once its append has ended (written or not), on the
  // appending thread, outside the log's lock: the service looks at its lines
  // for the Event Log. Set before the first append; the file stays as it is.
  using LineWatch = std::function<void(std::string_view line)>;
  void watchLines(LineWatch watch) { watch_ = std::move(watch); }

  const std::string& path() const { return path_; }

 private:
  bool append(std::string_view text);

  std::string path_;
  std::mutex appendMutex_;
  LineWatch watch_;
};

}  // namespace orlaven
