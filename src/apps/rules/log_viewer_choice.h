// How "日 志" shows the activity log: which way the text viewer starts, and
// whether it gets the log itself or a UTF-8 copy made for viewing. No window
// code here, so the rules are tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace orlaven::ui {

struct LogViewerSituation {
  bool elevated = false;      // this process runs with an elevated (administrator) token
  bool desktopShell = false;  // an interactive session with a desktop shell running in it
  unsigned ansiCodePage = 936;
};

struct LogViewerPlan {
  // Start the viewer through the desktop shell's own process, so it runs with
  // the user's unelevated token; else start it directly, with this process's.
  bool throughShell = false;
  // Open a UTF-8 copy (with byte-order mark) of the GBK log: the viewer would
  // read the log in the system's ANSI code page, which is not GBK.
  bool utf8Copy = false;
  // Write that copy beside the log (the program's folder, readable by every
  // user of the desk) rather than in this process's temporary folder: an
  // elevated process's is the administrator's who elevated it, which the
  // desk user's viewer cannot read.
  bool copyBesideLog = false;

  bool operator==(const LogViewerPlan&) const = default;
};

LogViewerPlan chooseLogViewer(const LogViewerSituation& situation);

// The text of the viewing copy: the UTF-8 byte-order mark, then the GBK log's
// bytes as UTF-8 (line ends kept; malformed bytes become U+FFFD).
std::string utf8CopyOfLog(std::string_view gbkLog);

}  // namespace orlaven::ui
