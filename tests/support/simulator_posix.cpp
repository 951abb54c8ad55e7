#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/simulator.h"

#ifndef ORLAVEN_SIM_PATH
#error "ORLAVEN_SIM_PATH must name the timeserver-sim executable"
#endif

namespace orlaven::test {
namespace {

using namespace std::chrono_literals;

// Reads the simulator's one start-up line ("ready address=... control=N"),
// giving up after `limit`. Empty when the child ended or said nothing.
std::string readReadyLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char chunk[256];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.append(chunk, static_cast<std::size_t>(got));
  }
  return line;
}

}  // namespace

Simulator::Simulator(const std::string& address, const std::vector<std::string>& options)
    : address_(address) {
  // Another run of the suites on this machine may hold the address for a
  // while: a simulator that could not bind (exit status 1) is tried again.
  constexpr auto kRetryFor = 15s;
  const auto giveUpAt = std::chrono::steady_clock::now() + kRetryFor;
  int exitStatus = 0;
  while (!launch(options, exitStatus)) {
    if (exitStatus != 1 || std::chrono::steady_clock::now() >= giveUpAt) {
      throw std::runtime_error("timeserver-sim did not start on " + address +
                               " (its reason is on standard error; exit status " +
                               std::to_string(exitStatus) + ")");
    }
    std::this_thread::sleep_for(200ms);
  }

  controlFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (controlFd_ < 0) throw std::runtime_error("simulator: no control socket");
  unsigned status = 0, ntp = 0;
  stats(status, ntp);  // answers once it serves
}

bool Simulator::launch(const std::vector<std::string>& options, int& exitStatus) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("simulator: pipe failed");

  std::vector<std::string> args = {ORLAVEN_SIM_PATH, "--address", address_, "--control", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("simulator: fork failed");
  }
  if (pid_ == 0) {
    // Child: only async-signal-safe calls until exec. A test killed by a
    // time-out takes its simulator along, so no server outlives it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string ready = readReadyLine(out[0], 5000ms);
  ::close(out[0]);

  unsigned port = 0;
  const auto at = ready.find("control=");
  if (at == std::string::npos || std::sscanf(ready.c_str() + at, "control=%u", &port) != 1 ||
      port == 0 || port > 65535) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  controlPort_ = static_cast<std::uint16_t>(port);
  return true;
}

Simulator::~Simulator() {
  if (pid_ <= 0) return;
  try {
    command("quit");
  } catch (const std::exception&) {
    // Killed below.
  }
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  if (controlFd_ >= 0) ::close(controlFd_);
}

std::string Simulator::command(const std::string& line) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(controlPort_);
  if (::inet_pton(AF_INET, address_.c_str(), &to.sin_addr) != 1) {
    throw std::runtime_error("simulator: bad address " + address_);
  }
  char answer[2048];
  // Loopback does not lose datagrams, but a slow start is given a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    while (::recv(controlFd_, answer, sizeof answer, MSG_DONTWAIT) >= 0) {
      // A late answer to an earlier try: dropped.
    }
    if (::sendto(controlFd_, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
      throw std::runtime_error("simulator: control send failed: " +
                               std::string(std::strerror(errno)));
    }
    pollfd p{controlFd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
      const ssize_t n = ::recv(controlFd_, answer, sizeof answer, 0);
      if (n >= 0) return std::string(answer, static_cast<std::size_t>(n));
    }
  }
  throw std::runtime_error("timeserver-sim on " + address_ + " does not answer \"" + line + "\"");
}

void Simulator::configure(const std::string& settings) {
  const std::string answer = command("set " + settings);
  if (answer != "ok")
    throw std::runtime_error("timeserver-sim refused \"" + settings + "\": " + answer);
}

void Simulator::stats(unsigned& status, unsigned& ntp) {
  const std::string answer = command("stats");
  if (std::sscanf(answer.c_str(), "status=%u ntp=%u", &status, &ntp) != 2) {
    throw std::runtime_error("timeserver-sim: unexpected stats answer \"" + answer + "\"");
  }
}

unsigned Simulator::statusRequests() {
  unsigned status = 0, ntp = 0;
  stats(status, ntp);
  return status;
}

unsigned Simulator::straysSent() {
  const std::string answer = command("stats");
  unsigned status = 0, ntp = 0, strays = 0;
  if (std::sscanf(answer.c_str(), "status=%u ntp=%u strays=%u", &status, &ntp, &strays) != 3) {
    throw std::runtime_error("timeserver-sim: unexpected stats answer \"" + answer + "\"");
  }
  return strays;
}

unsigned Simulator::forgedSent() {
  const std::string answer = command("stats");
  unsigned status = 0, ntp = 0, strays = 0, forged = 0;
  if (std::sscanf(answer.c_str(), "status=%u ntp=%u strays=%u forged=%u", &status, &ntp, &strays,
                  &forged) != 4) {
    throw std::runtime_error("timeserver-sim: unexpected stats answer \"" + answer + "\"");
  }
  return forged;
}

unsigned Simulator::ntpRequests() {
  unsigned status = 0, ntp = 0;
  stats(status, ntp);
  return ntp;
}

}  // namespace orlaven::test
