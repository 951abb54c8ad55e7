// orlaven-check run as a program against simulated time servers on 127.0.40.x:
// what it prints, its exit status, and that it leaves its folder untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"
#include "support/ipv4.h"
#include "support/simulator.h"
#include "support/temp_dir.h"

#ifndef ORLAVEN_CHECK_PATH
#error "ORLAVEN_CHECK_PATH must name the orlaven-check executable"
#endif

namespace orlaven {
namespace {

namespace fs = std::filesystem;
using test::Simulator;

struct ToolRun {
  int exitStatus = -1;
  std::vector<std::string> out;  // standard output, line by line
  std::string err;
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The body of a status line, after its "[....年..月..日..时..分..秒]:" prefix.
std::string bodyOf(const std::string& line) {
  static const std::regex prefix(
      "^\\[[ 0-9]{4}年[ 0-9]{2}月[ 0-9]{2}日[ 0-9]{2}时[ 0-9]{2}分[ 0-9]{2}秒\\]:");
  std::smatch m;
  if (!std::regex_search(line, m, prefix)) return "(no time prefix) " + line;
  return m.suffix();
}

struct Measured {
  int offsetSeconds = 0;
  double fineMs = 0;
  double delayMs = 0;
  std::string server;
};

bool parseResult(const std::string& line, Measured& m) {
  static const std::regex form(
      "^offset_seconds=(-?[0-9]+) fine_offset_ms=(-?[0-9]+\\.[0-9]{3}) "
      "delay_ms=(-?[0-9]+\\.[0-9]{3}) server=([0-9.]+)$");
  std::smatch s;
  if (!std::regex_match(line, s, form)) return false;
  m.offsetSeconds = std::stoi(s[1]);
  m.fineMs = std::stod(s[2]);
  m.delayMs = std::stod(s[3]);
  m.server = s[4];
  return true;
}

class OrlavenCheck : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(work()); }

  // The folder the tool runs in; its output is captured outside it.
  fs::path work() const { return root_.path() / "work"; }

  ToolRun check(const std::vector<std::string>& args) {
    const fs::path out = root_.path() / "stdout", err = root_.path() / "stderr";
    std::vector<std::string> argvText = {ORLAVEN_CHECK_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::chdir(work().c_str()) != 0) ::_exit(126);
      ::dup2(o, STDOUT_FILENO);
      ::dup2(e, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "orlaven-check could not be run";
      return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = linesOf(readText(out));
    run.err = readText(err);
    return run;
  }

  std::vector<std::string> workEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work()))
      names.push_back(e.path().filename().string());
    return names;
  }

  void writeConfig(const std::string& primary, const std::string& backup) {
    Settings s = defaultSettings();
    s.primaryServer = test::ipv4(primary);
    s.backupServer = test::ipv4(backup);
    ASSERT_TRUE(writeConfigFile(s, (work() / kConfigFileName).string()));
  }

  test::TempDir root_;
};

TEST_F(OrlavenCheck, AHealthyPrimaryIsAskedForTheTimeAndItsOffsetPrinted) {
  Simulator primary("127.0.40.1", {"satellites=7"});
  Simulator backup("127.0.40.2");
  struct Case {
    const char* offset;
    double seconds;
    int whole;  // truncated toward zero
  };
  for (const Case c : {Case{"3.4", 3.4, 3}, Case{"-2.6", -2.6, -2}, Case{"0.3", 0.3, 0}}) {
    SCOPED_TRACE(c.offset);
    primary.configure(std::string("offset=") + c.offset);
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = check({"--primary", "127.0.40.1", "--backup", "127.0.40.2"});
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.1 OK，卫星数：7。");
    Measured m;
    ASSERT_TRUE(parseResult(run.out[1], m)) << run.out[1];
    EXPECT_EQ(m.offsetSeconds, c.whole);
    // The round trip lies within the tool's run, and the offset is right to
    // within half of it (plus the printed rounding), however loaded the machine.
    EXPECT_GE(m.delayMs, 0);
    EXPECT_LE(m.delayMs, tookMs);
    EXPECT_LE(std::abs(m.fineMs - c.seconds * 1000), m.delayMs / 2 + 1) << "delay " << m.delayMs;
    EXPECT_EQ(m.server, "127.0.40.1");
  }
  EXPECT_EQ(primary.ntpRequests(), 3u);
  EXPECT_EQ(backup.statusRequests(), 0u);
  EXPECT_EQ(backup.ntpRequests(), 0u);
  // No log, no configuration: the folder it ran in is as empty as before.
  EXPECT_TRUE(workEntries().empty());
}

// A server whose timestamps cross ours (its receive time stamped before our
// request left): the computed round trip is negative, and shown as 0, as NTP
// clients show it.
TEST_F(OrlavenCheck, ANegativeRoundTripIsPrintedAsZero) {
  Simulator primary("127.0.40.9", {"receive-early-ms=200"});
  Simulator backup("127.0.40.10");
  for (const char* format : {"text", "prometheus"}) {
    SCOPED_TRACE(format);
    const ToolRun run = check(
        {"--primary", "127.0.40.9", "--backup", "127.0.40.10", std::string("--format=") + format});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    if (std::string(format) == "text") {
      ASSERT_EQ(run.out.size(), 2u);
      Measured m;
      ASSERT_TRUE(parseResult(run.out[1], m)) << run.out[1];
      EXPECT_EQ(m.delayMs, 0.0);
    } else {
      bool found = false;
      for (const std::string& line : run.out) {
        if (line.rfind("orlaven_delay_seconds{", 0) != 0) continue;
        found = true;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "0.000000") << line;
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(OrlavenCheck, AnUnhealthyPrimaryFallsBackToTheBackup) {
  Simulator primary("127.0.40.3", {"status=0"});
  Simulator backup("127.0.40.4", {"offset=1.5"});
  const ToolRun run = check({"--primary=127.0.40.3", "--backup=127.0.40.4"});
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.3，无效状态。");
  EXPECT_EQ(bodyOf(run.out[1]), "备NTP服务器127.0.40.4 OK，卫星数：8。");
  Measured m;
  ASSERT_TRUE(parseResult(run.out[2], m)) << run.out[2];
  EXPECT_EQ(m.offsetSeconds, 1);
  EXPECT_EQ(m.server, "127.0.40.4");
  EXPECT_EQ(primary.ntpRequests(), 0u);
  EXPECT_EQ(backup.ntpRequests(), 1u);
}

TEST_F(OrlavenCheck, BothUnhealthyEndWithTheBothFailedLineAndStatus1) {
  Simulator primary("127.0.40.5", {"satellites=0"});
  Simulator backup("127.0.40.6", {"silent-status=1"});
  const ToolRun run = check({"--primary", "127.0.40.5", "--backup", "127.0.40.6"});
  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.5，无卫星数。");
  EXPECT_EQ(bodyOf(run.out[1]), "备NTP服务器127.0.40.6，无效状态。");
  EXPECT_EQ(bodyOf(run.out[2]), "检查主、备NTP服务器都失败。");
  EXPECT_EQ(primary.ntpRequests(), 0u);
  EXPECT_EQ(backup.ntpRequests(), 0u);
}

TEST_F(OrlavenCheck, AFailedExchangeSaysWhyOnStandardErrorAndGivesStatus1) {
  Simulator primary("127.0.40.7");
  Simulator backup("127.0.40.8");
  struct Case {
    const char* settings;
    const char* why;
  };
  for (const Case c :
       {Case{"leap=3", "reply refused: server not synchronised (leap indicator 3)"},
        Case{"stratum=0", "reply refused: stratum outside 1 to 15"},
        Case{"mode=5", "reply refused: not a server reply"},
        Case{"zero-transmit=1", "reply refused: transmit timestamp is zero"},
        Case{"originate=altered", "reply refused: originate timestamp is not our request's"},
        Case{"ntp-length=47", "reply refused: shorter than 48 bytes"},
        Case{"silent-ntp=1", "no reply"}}) {
    SCOPED_TRACE(c.settings);
    primary.configure(
        std::string("ntp-first-byte=0x1C stratum=1 zero-transmit=0 originate=echo ntp-length=48 "
                    "silent-ntp=0 ") +
        c.settings);
    const ToolRun run = check({"--primary", "127.0.40.7", "--backup", "127.0.40.8"});
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(run.out.size(), 1u);  // the status line; no offset line
    EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.7 OK，卫星数：8。");
    EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("127.0.40.7"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // A healthy primary is the only server asked, even when its time fails.
  EXPECT_EQ(backup.statusRequests(), 0u);
}

TEST_F(OrlavenCheck, ATimeBeyond1000SecondsIsJudgedAsTheCycleJudgesIt) {
  Simulator primary("127.0.43.1", {"offset=-631152000.5"});  // 20 years behind
  Simulator backup("127.0.43.2");                            // agrees with the local clock

  ToolRun run = check({"--primary", "127.0.43.1", "--backup", "127.0.43.2"});
  EXPECT_EQ(run.exitStatus, 3);
  ASSERT_EQ(run.out.size(), 4u);
  EXPECT_EQ(bodyOf(run.out[1]), "备NTP服务器127.0.43.2 OK，卫星数：8。");
  EXPECT_EQ(bodyOf(run.out[2]), "与主NTP服务器127.0.43.1发现偏差-631152000秒，超出范围，未校时。");
  Measured m;
  ASSERT_TRUE(parseResult(run.out[3], m)) << run.out[3];  // what was measured, still printed
  EXPECT_EQ(m.offsetSeconds, -631152000);
  EXPECT_NE(run.err.find("more than 1000 s"), std::string::npos) << run.err;

  // The backup agreeing within 2 s confirms it: what Orlaven would set.
  backup.configure("offset=-631151999");
  run = check({"--primary", "127.0.43.1", "--backup", "127.0.43.2"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(OrlavenCheck, AddressesComeFromTheConfigurationUnlessGiven) {
  Simulator first("127.0.40.9", {"status=2"});
  Simulator second("127.0.40.10", {"offset=-4.2"});
  Simulator third("127.0.40.11");
  writeConfig("127.0.40.9", "127.0.40.10");
  const std::string before = readText(work() / kConfigFileName);

  ToolRun run = check({});
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.9，无效状态。");
  Measured m;
  ASSERT_TRUE(parseResult(run.out[2], m)) << run.out[2];
  EXPECT_EQ(m.offsetSeconds, -4);
  EXPECT_EQ(m.server, "127.0.40.10");

  // One address on the command line replaces that one only.
  run = check({"--primary", "127.0.40.11"});
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.out.size(), 2u);
  ASSERT_TRUE(parseResult(run.out[1], m)) << run.out[1];
  EXPECT_EQ(m.server, "127.0.40.11");
  run = check({"--backup", "127.0.40.11"});
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(bodyOf(run.out[0]), "主NTP服务器127.0.40.9，无效状态。");
  ASSERT_TRUE(parseResult(run.out[2], m)) << run.out[2];
  EXPECT_EQ(m.server, "127.0.40.11");

  // The configuration is read, never written.
  EXPECT_EQ(readText(work() / kConfigFileName), before);
  EXPECT_EQ(workEntries(), std::vector<std::string>{kConfigFileName});
}

TEST_F(OrlavenCheck, BadUsageGivesStatus2AndAsksNoServer) {
  Simulator sim("127.0.40.12");
  // Malformed forms of loopback addresses only: a parser that wrongly took one
  // would still not send anything off this machine.
  const std::vector<std::vector<std::string>> cases = {
      {"--primary"},
      {"--primary", "127.0.40"},
      {"--primary", "127.0.40.256"},
      // The simulator's own address with a leading zero (octal to Windows'
      // inet_addr): refused, so it is never asked.
      {"--primary", "127.0.40.012"},
      {"--primary", "127.0.040.12"},
      {"--primary", "127.0.40.12.1"},
      {"--primary", "127.0.40.12", "--backup", "127.0.40.x"},
      {"--backup=", "--primary", "127.0.40.12"},
      {"--frobnicate"},
      {"127.0.40.12"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const ToolRun run = check(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("Usage: orlaven-check"), std::string::npos);
  }
  EXPECT_EQ(sim.statusRequests(), 0u);
}

TEST_F(OrlavenCheck, AConfigurationThatCannotBeReadGivesStatus2) {
  Simulator sim("127.0.40.13");
  const fs::path cfg = work() / kConfigFileName;
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"damaged", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "\x7F\x00\x28"; }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(cfg, ignored);
    c.make(cfg);
    // Only the backup given: the primary would have to come from the file.
    const ToolRun run = check({"--backup", "127.0.40.13"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(kConfigFileName), std::string::npos) << run.err;
  }
  EXPECT_EQ(sim.statusRequests(), 0u);
}

}  // namespace
}  // namespace orlaven
