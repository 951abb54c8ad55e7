// One subcommand of the harness: a name, its arguments and what it does.
//
// Every subcommand prints one line and gives an exit code:
//   0  the action was done, or the check holds
//   1  the check does not hold, or the window it needs was not found
//   2  bad usage
// and, from the serving harness only (serve, main.cpp), kOwnProcess below.
#pragma once

#include <string>
#include <vector>

namespace harness {

using Args = std::vector<std::string>;

struct Outcome {
  int code;
  std::string text;
};

inline Outcome ok(std::string text) {
  return {0, std::move(text)};
}
inline Outcome fail(std::string text) {
  return {1, std::move(text)};
}
// The window or control a subcommand needs is not there.
inline Outcome notFound(const std::string& what) {
  return fail("not found: " + what);
}

// Where a subcommand may run. Served: in the serving harness too (serve),
// which takes one request after another in one Wine process. OwnProcess: only
// in a process of its own, which the serving harness refuses with kOwnProcess
// for the script to run it apart (tests/windows/e2e/lib.sh, h):
//   - Wine reads the screen's mode and work area once per process, and a
//     change of mode asked by a process that holds an old one may change
//     nothing: the display's subcommands;
//   - a shell's restart (the icon dropped, TaskbarCreated) is a process of its
//     own: broadcast by the serving harness, the panel missed the new shell
//     now and then (2 clean runs in 6), never from a process of its own.
enum class Process { Served, OwnProcess };

// The serving harness's answer to a request for an OwnProcess subcommand.
constexpr int kOwnProcess = 5;

struct Command {
  const char* name;
  const char* usage;  // the arguments, e.g. "<target> <ctrl-id>"
  size_t minArgs;
  size_t maxArgs;
  Outcome (*run)(const Args& args);
  Process process = Process::Served;
};

// The subcommands of each group, defined next to their code.
const std::vector<Command>& queryCommands();
const std::vector<Command>& actionCommands();
const std::vector<Command>& trayCommands();
const std::vector<Command>& statusCommands();
const std::vector<Command>& fileCommands();
const std::vector<Command>& probeCommands();
const std::vector<Command>& serviceCommands();
const std::vector<Command>& latencyCommands();
const std::vector<Command>& shellCommands();

// Parses a decimal integer argument; false when it is not one.
bool parseInt(const std::string& text, long& value);

}  // namespace harness
