// Starts the time-server simulator (tools/timeserver-sim) as a child process on
// one loopback address and drives it over its control port. Linux only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orlaven::test {

class Simulator {
 public:
  // Starts the simulator on `address` (127.x.y.z) with the given settings words
  // ("status=0", "offset=-2.5", ...) and returns once its control port answers
  // "stats". An address held by another run is tried again for up to 15 s.
  // Throws std::runtime_error when it does not start (a port still taken, a
  // word refused). The child also ends when the thread that started it ends.
  explicit Simulator(const std::string& address, const std::vector<std::string>& options = {});
  // Asks the simulator to quit, kills it if it does not, and reaps it.
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Changes settings at once: "set <settings>". Throws std::runtime_error when
  // the simulator refuses them.
  void configure(const std::string& settings);

  // Datagrams received so far on port 37 and on port 123, answered or not.
  unsigned statusRequests();
  unsigned ntpRequests();
  // Junk datagrams sent so far (stray-from-address, stray-from-other-port).
  unsigned straysSent();
  // Forgeries sent so far from the services' own sockets (forge-ntp, forge-status).
  unsigned forgedSent();

  const std::string& address() const { return address_; }
  std::uint16_t controlPort() const { return controlPort_; }

 private:
  // Starts the child once; false, with its exit status, when it did not
  // report ready (status 1: an address or port could not be bound).
  bool launch(const std::vector<std::string>& options, int& exitStatus);
  // Sends one control command and returns the answer; throws when none comes.
  std::string command(const std::string& line);
  void stats(unsigned& status, unsigned& ntp);

  std::string address_;
  pid_t pid_ = -1;
  std::uint16_t controlPort_ = 0;
  int controlFd_ = -1;
};

}  // namespace orlaven::test
