// orlaven-harness: drives Orlaven.exe through its windows, for the end-to-end
// tests under Wine. One subcommand per run; see `orlaven-harness help`.
//
//   orlaven-harness <subcommand> <args...>
//   orlaven-harness wait <ms> <subcommand> <args...>
//   orlaven-harness serve
//
// `wait` repeats a subcommand until it succeeds or ms have passed, then prints
// the last result; nothing in the harness waits without a limit. It looks every
// 25 ms for the first second and every 100 ms after that, and once more at the
// limit.
//
// `serve` answers one request after another from standard input, so that a
// scenario pays for Wine's start of a process once instead of at every check
// (about 0.3 s each, seconds on a loaded machine). Byte diagram:
//
//   request:  word 0x1F word 0x1F ... word 0x0A     (UTF-8 words, may be empty)
//   answer:   text 0x0A 0x1E code 0x0A             (text as a single run prints it)
//
// A word that holds 0x0A or 0x1F cannot be sent this way (the scripts run
// such a request in a process of its own). A request for a subcommand that
// needs a process of its own (Process::OwnProcess in its group's table, also
// as wait's subcommand) is answered with the code kOwnProcess and not run:
// the script runs it apart. serve ends at the end of its input.
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>

#include "command.h"
#include "finder.h"
#include "text.h"

namespace harness {

bool parseInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

namespace {

// A wait's looks: every kPollMs while checks follow each other closely, every
// kLongPollMs once it has lasted kShortPollSpanMs (a program's or a service's
// start-up takes seconds, and every look costs the Wine session a round of
// window or service queries in its server). All in milliseconds.
constexpr DWORD kPollMs = 25;
constexpr DWORD kLongPollMs = 100;
constexpr ULONGLONG kShortPollSpanMs = 1000;

const Command* lookup(const std::string& name) {
  for (const auto* group :
       {&queryCommands(), &actionCommands(), &trayCommands(), &statusCommands(), &fileCommands(),
        &probeCommands(), &serviceCommands(), &latencyCommands(), &shellCommands()}) {
    for (const auto& c : *group) {
      if (name == c.name) return &c;
    }
  }
  return nullptr;
}

Outcome help() {
  std::string out =
      "usage: orlaven-harness <subcommand> <args...>\n"
      "       orlaven-harness wait <ms> <subcommand> <args...>\n"
      "       orlaven-harness serve   (requests on standard input; see main.cpp)\n"
      "targets: panel | menu | taskbar | <window caption in UTF-8>\n"
      "exit codes: 0 done or true, 1 false or not found, 2 bad usage\n";
  for (const auto* group :
       {&queryCommands(), &actionCommands(), &trayCommands(), &statusCommands(), &fileCommands(),
        &probeCommands(), &serviceCommands(), &latencyCommands(), &shellCommands()}) {
    for (const auto& c : *group) {
      out += std::string("  ") + c.name + " " + c.usage +
             (c.process == Process::OwnProcess ? "  (not served)" : "") + "\n";
    }
  }
  return {0, out.substr(0, out.size() - 1)};
}

Outcome runOnce(const Args& words) {
  const Command* command = lookup(words[0]);
  if (command == nullptr) return {2, "unknown subcommand: " + words[0] + " (see help)"};
  const Args args(words.begin() + 1, words.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs) {
    return {2, std::string("usage: ") + command->name + " " + command->usage};
  }
  return command->run(args);
}

Outcome waitFor(const Args& words) {
  long ms = 0;
  if (words.size() < 3 || !parseInt(words[1], ms) || ms < 0) {
    return {2, "usage: wait <ms> <subcommand> <args...>"};
  }
  const Args inner(words.begin() + 2, words.end());
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG end = start + static_cast<ULONGLONG>(ms);
  for (;;) {
    Outcome result = runOnce(inner);
    if (result.code != 1) return result;  // done, or bad usage
    const ULONGLONG now = GetTickCount64();
    if (now >= end) {
      result.text = "timeout after " + words[1] + " ms: " + result.text;
      return result;
    }
    const ULONGLONG period = now - start < kShortPollSpanMs ? kPollMs : kLongPollMs;
    Sleep(static_cast<DWORD>(end - now < period ? end - now : period));
  }
}

// Reads one request line (without its 0x0A) from standard input; false at
// the end of the input. `pending` keeps what was read past the line.
bool readRequest(HANDLE in, std::string& pending, std::string& line) {
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    pending.append(buffer, got);
  }
}

Args splitWords(const std::string& line) {
  Args words;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find('\x1f', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return words;
    start = end + 1;
  }
}

Outcome runWords(const Args& words) {
  if (words.empty()) return {2, "no subcommand (see help)"};
  if (words[0] == "help" || words[0] == "--help") return help();
  if (words[0] == "wait") return waitFor(words);
  if (words[0] == "serve") return {2, "serve: already serving"};
  return runOnce(words);
}

// A served request: refused with kOwnProcess when its subcommand (wait's
// inner one too) must run in a process of its own.
Outcome serveWords(const Args& words) {
  const size_t at = !words.empty() && words[0] == "wait" ? 2 : 0;
  const Command* command = at < words.size() ? lookup(words[at]) : nullptr;
  if (command != nullptr && command->process == Process::OwnProcess) {
    return {kOwnProcess, words[at] + ": needs a process of its own"};
  }
  return runWords(words);
}

int serve() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  std::string line;
  while (readRequest(in, pending, line)) {
    const Outcome result = serveWords(splitWords(line));
    writeOut(result.text + "\n\x1e" + std::to_string(result.code) + "\n");
  }
  return 0;
}

Args arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  Args out;
  for (int i = 1; argv != nullptr && i < count; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace
}  // namespace harness

int main() {
  using namespace harness;
  const Args words = arguments();
  Outcome result{2, "no subcommand (see help)"};
  std::string noDesktop;
  if (!enterChosenDesktop(noDesktop)) {
    result = {1, noDesktop};
  } else if (words.size() == 1 && words[0] == "serve") {
    return serve();
  } else {
    result = runWords(words);
  }
  writeOut(result.text + "\n");
  return result.code;
}
