// orlaven-check: asks the configured time servers for their status as the
// panel's query button does, then makes one SNTP exchange with the first
// healthy one and prints what it measured. It never sets the clock and never
// writes the log or the configuration.
//
// Exit status: 0 a healthy server answered the time, 1 none did, 2 bad usage
// or a configuration that cannot be read, 3 the time is more than 1000 s from
// the local clock and the other server does not confirm it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check_options.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "console.h"
#include "platform/dry_run_clock.h"
#include "prometheus_output.h"
#include "sync/activity_log.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"
#include "sync/quiet_panel.h"
#include "sync/second_opinion.h"
#include "sync/status_query.h"
#include "sync/sync_context.h"

namespace {

using namespace orlaven;

constexpr const char* kUsage =
    "Usage: orlaven-check [--primary A.B.C.D] [--backup A.B.C.D] [--format text|prometheus]\n"
    "\n"
    "Asks the primary time server for its status (UDP 37), and the backup only\n"
    "when the primary fails, printing each result line as Orlaven logs it. The\n"
    "first healthy server is then asked for the time once (SNTP, UDP 123):\n"
    "  offset_seconds=<whole seconds> fine_offset_ms=<ms> delay_ms=<ms> server=<A.B.C.D>\n"
    "offset_seconds is what Orlaven would correct the clock by (before its\n"
    "correction setting); a positive offset means the server is ahead.\n"
    "\n"
    "An address not given on the command line comes from Orlaven.cfg in the\n"
    "current folder. Nothing is changed: not the clock, not the log, not the\n"
    "configuration.\n"
    "\n"
    "--format prometheus prints the same measurement in the Prometheus text\n"
    "format instead (orlaven_server_up, orlaven_satellites, orlaven_offset_seconds,\n"
    "orlaven_delay_seconds, orlaven_check_success, orlaven_check_timestamp_seconds)\n"
    "and no result lines.\n"
    "\n"
    "A server more than 1000 s from the local clock is judged as Orlaven judges\n"
    "it: the other server is asked for its status and its time, and unless it is\n"
    "healthy and within 2 s of the first, Orlaven would refuse that time; the\n"
    "line Orlaven would log is printed, and the reason on standard error.\n"
    "\n"
    "Exit status: 0 a healthy server answered the time, 1 none did,\n"
    "2 bad usage or a configuration that cannot be read, 3 the time lies more\n"
    "than 1000 s from the local clock and the other server did not confirm it.\n";

// Prints each line the program would have logged, unless quiet.
class PrintingSink final : public LogSink {
 public:
  explicit PrintingSink(bool quiet) : quiet_(quiet) {}
  bool appendLogLine(std::string_view text) override {
    if (!quiet_) check::printGbkLine(text);
    return true;
  }

 private:
  bool quiet_;
};

const char* whyNoTime(SyncResult result) {
  switch (result) {
    case SyncResult::SyncNetworkError:
      return "the network layer or a UDP socket could not be had";
    case SyncResult::SyncNoReply:
      return "no reply from its UDP port 123 within 2 seconds (or the reply came from another "
             "address or port)";
    default:
      return "the exchange failed";
  }
}

const char* whyNoConfig(ConfigReadStatus status) {
  switch (status) {
    case ConfigReadStatus::Missing:
      return "not found";
    case ConfigReadStatus::Unreadable:
      return "cannot be read";
    case ConfigReadStatus::Damaged:
      return "is damaged (it ends before the record is complete)";
    case ConfigReadStatus::Ok:
      break;
  }
  return "cannot be used";
}

int usageError(const std::string& why) {
  std::fprintf(stderr, "orlaven-check: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<check::CheckOptions> options =
      check::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) return usageError(error);
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  Settings settings = defaultSettings();
  if (!options->primary || !options->backup) {
    const ConfigReadStatus status = readConfigFile(settings, kConfigFileName);
    if (status != ConfigReadStatus::Ok) {
      std::fprintf(stderr, "orlaven-check: %s %s; give --primary and --backup instead\n",
                   kConfigFileName, whyNoConfig(status));
      return 2;
    }
  }
  if (options->primary) settings.primaryServer = *options->primary;
  if (options->backup) settings.backupServer = *options->backup;

  SettingsStore store;
  store.replace(settings);
  const bool prometheus = options->format == check::OutputFormat::Prometheus;
  PrintingSink sink(prometheus);
  QuietPanel panel;
  // The clock is only read; a set request, were there one, would be refused.
  platform::DryRunClock clock;
  SyncContext context(store, clock, sink);
  check::CheckReport report;
  report.timestampSeconds = clock.readUtcMicroseconds() / 1000000;
  // Both formats print at every end that measured something.
  const auto finish = [&](int exitStatus) {
    if (prometheus) check::printRaw(check::prometheusText(report));
    return exitStatus;
  };

  // The query button's own run: its lines printed as they are logged, and what
  // it measured returned for the report.
  const StatusQueryOutcome query = queryBothServers(context, panel);
  report.servers = query.servers;
  if (!query.healthy) return finish(1);

  const platform::Ipv4Address server = query.servers.back().address;
  const ExchangeOutcome outcome = exchangeWithServer(server, clock);
  if (outcome.result != SyncResult::SyncOk) {
    if (outcome.result == SyncResult::SyncBadReply) {
      std::fprintf(stderr, "orlaven-check: no time from %s: reply refused: %s\n",
                   check::formatIpv4(server).c_str(), refusalTexts(outcome.check).english);
    } else {
      std::fprintf(stderr, "orlaven-check: no time from %s: %s\n",
                   check::formatIpv4(server).c_str(), whyNoTime(outcome.result));
    }
    return finish(1);
  }
  // The big-step rule, as the cycle applies it before setting the clock.
  const bool refused = needsSecondOpinion(outcome) &&
                       otherServerConfirms(context, *query.healthy, server, outcome, panel) !=
                           SecondOpinion::Confirms;
  if (refused) {
    sink.appendLogLine(formatMessage(*query.healthy == ServerRole::Primary
                                         ? LogMessage::MsgOffsetRefusedPrimary
                                         : LogMessage::MsgOffsetRefusedBackup,
                                     clock.readLocal(), server, outcome.offsetSeconds));
    std::fprintf(stderr,
                 "orlaven-check: %s is %d s from the local clock, more than 1000 s, and the other "
                 "server did not confirm it (healthy and within 2 s): Orlaven would not set the "
                 "clock from it\n",
                 check::formatIpv4(server).c_str(), static_cast<int>(outcome.offsetSeconds));
  }
  const int measuredStatus = refused ? 3 : 0;
  const std::int64_t delay = check::reportedDelayMicroseconds(outcome.delayMicroseconds);
  report.time = check::TimeMeasurement{*query.healthy, server, outcome.offsetMicroseconds, delay};
  if (prometheus) return finish(measuredStatus);
  char line[160];
  std::snprintf(line, sizeof line, "offset_seconds=%d fine_offset_ms=%.3f delay_ms=%.3f server=%s",
                static_cast<int>(outcome.offsetSeconds),
                static_cast<double>(outcome.offsetMicroseconds) / 1000.0,
                static_cast<double>(delay) / 1000.0, check::formatIpv4(server).c_str());
  check::printLine(line);
  return measuredStatus;
}
