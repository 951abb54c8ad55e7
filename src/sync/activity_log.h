// The activity log "Orlaven.log": GBK lines, CR LF, append only.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace orlaven {

class ActivityLog {
 public:
  // `path` is the bare name "Orlaven.log" in the program; tests point it elsewhere.
  explicit ActivityLog(std::string path = "Orlaven.log");

  // Appends `text` (one formatted GBK line, no line end) followed by CR LF.
  // Appends from the threads of this process are serialised, and a file held
  // for a moment by another program is retried briefly, so each line lands
  // whole on a line of its own. Returns false when the line could not be
  // written at all; callers carry on either way.
  bool appendLogLine(std::string_view text);

  // Opens the log in the system text editor (the bare name, the current
  // directory), without waiting and without reporting failure.
  void openLogViewer() const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex appendMutex_;
};

}  // namespace orlaven
