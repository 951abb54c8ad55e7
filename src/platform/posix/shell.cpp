// Hands a file to the desktop's opener. Linux desktops have no notepad.exe;
// xdg-open starts whatever viewer the desktop associates with the file.
#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace orlaven::platform {

void openTextViewer(const std::string& fileName, void* /*owner*/) {
  // A short-lived shell starts xdg-open in the background (when there is one)
  // and exits at once, so the viewer is detached and no child is left to reap.
  const char* script =
      "command -v xdg-open >/dev/null 2>&1 && xdg-open \"$1\" >/dev/null 2>&1 </dev/null &";
  const char* argv[] = {"sh", "-c", script, "sh", fileName.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orlaven::platform
