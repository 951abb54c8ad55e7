// timeserver-sim: plays one GPS time server on a loopback address, for tests,
// demonstrations and rehearsing failures in the field.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim_server.h"
#include "sim_settings.h"

namespace {

using namespace timeserver_sim;

constexpr const char* kHelp =
    R"(Usage: timeserver-sim --address A.B.C.D [--control PORT] [--verbose] [name=value ...]

Plays one GPS time server on a loopback address (127.0.0.0/8 only):
  UDP 37   the status query: any datagram gets 6 bytes back, a 32-bit word
           (big-endian, ignored by clients), the status byte and the
           satellite count
  UDP 123  SNTP: a 48-byte server reply whose originate timestamp is the
           request's transmit timestamp and whose receive and transmit
           timestamps are real UTC time plus the offset

Options:
  --address A.B.C.D   the address to play (required; must be 127.x.y.z)
  --control PORT      accept commands on UDP PORT of the same address
                      (0: any free port; the port is printed at start)
  --verbose           one line per request on standard error
  --help              this text

Settings (name=value, also --name=value or --name value; defaults in brackets):
  status=N                 status byte, 1 means valid                    [1]
  satellites=N             satellite count, 0-255                        [8]
  word=N                   the ignored 32-bit word                       [0]
  offset=S                 server clock minus real time, in seconds,
                           fractions and either sign (offset=-2.5)       [0]
  delay-ms=N               hold every reply N ms; the SNTP timestamps are
                           taken on arrival, so a client sees the hold as
                           path delay (and half of it in its offset)     [0]
  receive-early-ms=N       stamp the SNTP receive time N ms before the
                           request arrived: T3 - T2 exceeds the round
                           trip, and the client's delay turns negative   [0]
  silent-status=0|1        never answer on port 37                       [0]
  silent-ntp=0|1           never answer on port 123                      [0]
  status-length=N          status reply cut or padded with zeros to N    [6]
  ntp-first-byte=N         first byte of the SNTP reply: leap indicator,
                           version, mode (hex allowed: 0x1C)             [0x1C]
  leap=N                   leap indicator, bits 7-6 of the first byte;
                           3 says the server is not synchronised         [0]
  mode=N                   mode, bits 2-0 of the first byte; 4 is server,
                           3 client, 5 broadcast                         [4]
  stratum=N                stratum byte; 0 is a kiss-o'-death, 16 and
                           more unsynchronised                           [1]
  zero-transmit=0|1        transmit timestamp all zero                   [0]
  originate=echo|zero|altered|replayed
                           originate timestamp: the request's transmit
                           timestamp (echo), zeros, that timestamp with
                           its last bit flipped, or the transmit
                           timestamp of the request before this one
                           (zeros for the first request)                 [echo]
  ntp-length=N             SNTP reply cut or padded with zeros to N      [48]
  reply-from-other-port=0|1
                           replies leave from an ephemeral port instead
                           of 37/123                                     [0]
  reply-from-address=A.B.C.D|none
                           replies leave from another loopback address
                           (same ports, unless combined with the above)  [none]
  stray-from-address=A.B.C.D|none
                           on every request, at once, a junk datagram of
                           the reply's length (all zeros) to the client
                           from this loopback address                    [none]
  stray-from-other-port=0|1
                           the same junk from another port of the
                           server's own address                          [0]
                           (with delay-ms the junk arrives first)
  flood=N                  on every request, N such junk datagrams from
                           one other port of the server's address, all
                           before the reply                              [0]
  forge-ntp=none|junk|short|originate
                           on every SNTP request, forgeries from the
                           server's own socket (its address and port 123)
                           ahead of the reply: 48 bytes of 0xA5 (junk), a
                           reply a day ahead cut to 47 bytes (short), or a
                           whole reply a day ahead whose originate has its
                           last bit flipped (originate)                  [none]
  forge-status=none|short|long
                           the same on port 37: a reply of status 1 and
                           99 satellites cut to 5 bytes, or with a
                           seventh byte                                  [none]
  forge-count=N            forgeries per request                         [1]
  forge-spread-ms=N        spread them evenly over N ms from the request
                           (0: all at once, just before the reply)       [0]
  forge-only=0|1           send the forgeries only: the service with a
                           forge- kind set never sends its reply         [0]
  A switch given as --silent-ntp alone (not followed by 0 or 1) means 1.

Control commands (one UDP datagram each, answered on the same port):
  set <name=value ...>     change settings at once: "ok" or "error <why>";
                           nothing changes when any word is refused
  show                     the settings in force
  stats                    requests received, junk datagrams and
                           forgeries sent so far:
                           "status=N ntp=M strays=K forged=F"
  quit                     answer "ok" and end

Examples:
  timeserver-sim --address 127.0.0.2 --verbose
  timeserver-sim --address 127.0.0.3 status=0           # an invalid status
  timeserver-sim --address 127.0.0.2 --control 9000 offset=3.25
  echo 'set silent-ntp=1' | nc -u -w1 127.0.0.2 9000     # then fail it live

Exit status: 0 after quit or SIGINT/SIGTERM, 1 when a port cannot be bound
(another server on that address, or not run as root), 2 on bad usage.
)";

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
  stopRequested = 1;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "timeserver-sim: %s\n(timeserver-sim --help explains the options)\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Address> address;
  std::optional<std::uint16_t> controlPort;
  bool verbose = false;
  SimSettings settings;

  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--verbose" || arg == "-v") {
      verbose = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      arg.erase(0, 2);
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
        hasValue = true;
      }
    } else if (const auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.erase(eq);
      hasValue = true;
    } else {
      return usage("unexpected argument '" + arg + "'");
    }
    if (!hasValue && isSwitch(arg)) {
      // "--silent-ntp" alone means 1; "--silent-ntp 0" and "--silent-ntp 1" also work.
      const bool next = i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1");
      value = next ? args[++i] : "1";
      hasValue = true;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return usage("--" + arg + " needs a value");
      value = args[++i];
    }
    if (arg == "address") {
      address = parseIpv4(value);
      if (!address) return usage("bad address '" + value + "'");
      if (!isLoopback(*address)) return usage("refused " + value + ": only 127.0.0.0/8 addresses");
    } else if (arg == "control") {
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port > 65535)
        return usage("bad control port '" + value + "'");
      controlPort = static_cast<std::uint16_t>(port);
    } else if (isSettingName(arg)) {
      const std::string why = applySetting(settings, arg + "=" + value);
      if (!why.empty()) return usage(why);
    } else {
      return usage("unknown option '" + args[i] + "'");
    }
  }
  if (!address) return usage("--address A.B.C.D is required");

  struct sigaction sa {};
  sa.sa_handler = onSignal;  // no SA_RESTART: the wait ends so the loop sees the flag
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  SimServer server(*address, settings, verbose);
  const std::string why = server.start(controlPort);
  if (!why.empty()) {
    std::fprintf(stderr, "timeserver-sim: %s\n", why.c_str());
    return 1;
  }
  // One line when everything is bound; the test helper waits for it.
  std::printf("ready address=%s control=%u\n", formatIpv4(*address).c_str(),
              controlPort ? server.controlPort() : 0u);
  std::fflush(stdout);
  if (verbose) std::fprintf(stderr, "timeserver-sim: %s\n", describe(settings).c_str());

  server.run(stopRequested);
  return 0;
}
