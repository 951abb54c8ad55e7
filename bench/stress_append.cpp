// Concurrent appends to one activity log: threads of this process on two log
// objects, and a second process, all at once. Then every line is checked.
// Prints lines expected, lost, torn and duplicated, and the append rate.
//
// Usage: orlaven-stress-append <folder> <threads> <lines-per-writer>
//   (the second process is this program again: child <log> <writer> <lines>)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sync/activity_log.h"

namespace {

using namespace orlaven;

// "w<writer> <index> " and a GBK tail long enough that a torn write would cut
// through it; 时 is CA B1.
std::string lineFor(int writer, int index) {
  std::string line(1, 'w');
  line += std::to_string(writer);
  line += ' ';
  line += std::to_string(index);
  line += ' ';
  for (int i = 0; i < 40; ++i) line += "\xCA\xB1";
  return line;
}

int appendLines(ActivityLog& log, int writer, int lines) {
  int failed = 0;
  for (int i = 0; i < lines; ++i) failed += log.appendLogLine(lineFor(writer, i)) ? 0 : 1;
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "child") {
    ActivityLog log(argv[2]);
    return appendLines(log, std::atoi(argv[3]), std::atoi(argv[4])) == 0 ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: orlaven-stress-append <folder> <threads> <lines-per-writer>\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/Orlaven.log";
  const int threads = std::atoi(argv[2]);
  const int lines = std::atoi(argv[3]);
  if (threads < 1 || threads > 64 || lines < 1 || lines > 1000000) return 2;
  std::remove(path.c_str());

  const auto start = std::chrono::steady_clock::now();
  const int childWriter = threads;  // writers 0..threads-1 here, then the child
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string writer = std::to_string(childWriter), count = std::to_string(lines);
    ::execl("/proc/self/exe", argv[0], "child", path.c_str(), writer.c_str(), count.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ActivityLog first(path), second(path);
  std::vector<std::thread> writers;
  std::vector<int> failures(threads, 0);
  for (int w = 0; w < threads; ++w) {
    writers.emplace_back([&, w] { failures[w] = appendLines(w % 2 ? second : first, w, lines); });
  }
  for (auto& t : writers) t.join();
  int childStatus = 0;
  ::waitpid(child, &childStatus, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  std::map<std::pair<int, int>, int> seen;
  long torn = 0;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find("\r\n", at);
    const std::string line =
        all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? all.size() : end + 2;
    int writer = -1, index = -1;
    if (std::sscanf(line.c_str(), "w%d %d ", &writer, &index) == 2 && writer >= 0 &&
        writer <= childWriter && index >= 0 && index < lines && line == lineFor(writer, index) &&
        end != std::string::npos) {
      ++seen[{writer, index}];
    } else {
      ++torn;
    }
  }
  const long expected = static_cast<long>(threads + 1) * lines;
  long lost = 0, duplicated = 0;
  for (int w = 0; w <= childWriter; ++w) {
    for (int i = 0; i < lines; ++i) {
      const auto it = seen.find({w, i});
      if (it == seen.end())
        ++lost;
      else
        duplicated += it->second - 1;
    }
  }
  int refused = 0;
  for (int f : failures) refused += f;
  std::printf("append stress: %d threads on two log objects + 1 second process, %ld lines\n",
              threads, expected);
  std::printf("  lost %ld  torn %ld  duplicated %ld  refused %d  second process exit %d\n", lost,
              torn, duplicated, refused, WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : -1);
  std::printf("  %.2f s, %.0f lines/s\n", seconds, static_cast<double>(expected) / seconds);
  return lost == 0 && torn == 0 && duplicated == 0 ? 0 : 1;
}
