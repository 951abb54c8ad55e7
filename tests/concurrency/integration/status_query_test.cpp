// The status query against a simulated server on UDP 37: every verdict, the
// replies that reach none, the sender check, and the query button's fallback.
#include "sync/status_query.h"

#include <gtest/gtest.h>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"

namespace orlaven {
namespace {

using test::RecordingPanel;
using test::Simulator;
using test::SyncRig;

// Both the code under test and the expected strings take their time from this value, so lines
// holding a timestamp can be compared whole. A test that expects such a line must freeze its rig's
// clock here before querying.
const platform::CalendarTime kFrozenWithMs{2024, 3, 5, 9, 7, 2, 123, 2};

using test::utf8;

// One simulator serves both rigs, whose addresses mirror each other: it is the primary of one and
// the backup of the other. The same reply can thus be checked in either role, and the address in
// the expected line stays 127.0.11.1.
TEST(StatusQuery, EveryVerdictIsLoggedThenShownWithItsServersForm) {
  Simulator sim("127.0.11.1");
  SyncRig asPrimary("127.0.11.1", "127.0.11.99");
  SyncRig asBackup("127.0.11.99", "127.0.11.1");
  struct Case {
    const char* settings;
    ServerRole role;
    StatusResult result;
    LogMessage message;
    int satellites;
  };
  // `satellites` is the count that goes into the expected line, not always the one the server
  // sent: with status 0 or 2 the server sends 8, yet the case expects 0. Both the smallest count
  // tried, 1, and the largest, 255, are good, with quite different words.
  const std::vector<Case> cases{
      {"status=1 satellites=255 word=305419896", ServerRole::Primary, StatusResult::StatusOk,
       LogMessage::MsgStatusOkPrimary, 255},
      {"status=1 satellites=1 word=0", ServerRole::Backup, StatusResult::StatusOk,
       LogMessage::MsgStatusOkBackup, 1},
      {"status=1 satellites=0", ServerRole::Primary, StatusResult::StatusNoSatellites,
       LogMessage::MsgNoSatellitesPrimary, 0},
      {"status=1 satellites=0", ServerRole::Backup, StatusResult::StatusNoSatellites,
       LogMessage::MsgNoSatellitesBackup, 0},
      {"status=0 satellites=8", ServerRole::Primary, StatusResult::StatusInvalid,
       LogMessage::MsgInvalidStatusPrimary, 0},
      {"status=2 satellites=8", ServerRole::Backup, StatusResult::StatusInvalid,
       LogMessage::MsgInvalidStatusBackup, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SyncRig& rig = c.role == ServerRole::Primary ? asPrimary : asBackup;
    rig.clock.freeze(kFrozenWithMs);
    rig.panel.clear();
    // The panel is cleared for each case but the log is not: each rig serves three cases, so its
    // log holds 0, 1 and then 2 lines at this point.
    const std::size_t linesBefore = rig.logLines().size();
    sim.configure(c.settings);

    EXPECT_EQ(queryServerStatus(rig.context, c.role, rig.panel), c.result);

    const std::string expected =
        formatMessage(c.message, kFrozenWithMs, test::ipv4("127.0.11.1"), c.satellites);
    const auto lines = rig.logLines();
    // Must stop the test on failure, since `lines.back()` below needs a line to exist.
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(utf8(lines.back()), utf8(expected));
    // Comparing the whole event list also shows that a single status query leaves the buttons
    // alone; `queryServers` is what switches them.
    EXPECT_EQ(rig.panel.events(),
              (std::vector{RecordingPanel::published(PanelLine::Status, expected)}));
  }
}

// A reply one byte too long gives the same result as a short or empty one. Unlike an invalid
// status, it leaves neither a log line nor a panel event.
TEST(StatusQuery, AReplyOfTheWrongLengthReachesNoVerdict) {
  Simulator sim("127.0.11.2");
  SyncRig rig("127.0.11.2", "127.0.11.2");
  for (const char* settings : {"status-length=5", "status-length=7", "status-length=0"}) {
    SCOPED_TRACE(settings);
    sim.configure(settings);
    const unsigned before = sim.statusRequests();
    EXPECT_EQ(queryServerStatus(rig.context, ServerRole::Primary, rig.panel),
              StatusResult::StatusShortReply);
    // The simulator's count runs on through the loop; one more per pass means the request did
    // arrive and was not repeated.
    EXPECT_EQ(sim.statusRequests(), before + 1);
  }
  EXPECT_TRUE(rig.logLines().empty());
  EXPECT_TRUE(rig.panel.events().empty());
}

// Silence ends in the same verdict and line as a bad status value, not in the quiet result of a
// wrong-length reply.
TEST(StatusQuery, ASilentServerIsInvalidAfterTwoSeconds) {
  Simulator sim("127.0.11.3", {"--silent-status", "1"});
  SyncRig rig("127.0.11.3", "127.0.11.3");
  rig.clock.freeze(kFrozenWithMs);
  StatusResult result{};
  const auto took =
      test::timed([&] { result = queryServerStatus(rig.context, ServerRole::Primary, rig.panel); });
  EXPECT_EQ(result, StatusResult::StatusInvalid);
  // The lower bound leaves 100 ms of slack under the two-second wait; the upper one would catch a
  // second full wait, which would bring the total to about 4000 ms.
  EXPECT_GE(took.count(), 1900);
  EXPECT_LT(took.count(), 4000);
  const std::string expected =
      formatMessage(LogMessage::MsgInvalidStatusPrimary, kFrozenWithMs, test::ipv4("127.0.11.3"));
  EXPECT_EQ(rig.logLinesUtf8(), (std::vector{utf8(expected)}));
  EXPECT_EQ(rig.published(PanelLine::Status), (std::vector{utf8(expected)}));
}

TEST(StatusQuery, ARoleThatNamesNoServerSendsAndLogsNothing) {
  Simulator sim("127.0.11.5");
  SyncRig rig("127.0.11.5", "127.0.11.5");
  // The cast makes a role that is neither primary nor backup. Both addresses lead to the
  // simulator, so a request sent to either would be counted.
  EXPECT_EQ(queryServerStatus(rig.context, static_cast<ServerRole>(3), rig.panel),
            StatusResult::StatusBadRole);
  EXPECT_EQ(sim.statusRequests(), 0u);
  EXPECT_TRUE(rig.logLines().empty());
  EXPECT_TRUE(rig.panel.events().empty());
}

TEST(QueryServers, AHealthyPrimaryIsTheOnlyServerAsked) {
  Simulator primary("127.0.11.6", {"--satellites", "4"});
  Simulator backup("127.0.11.7");
  SyncRig rig("127.0.11.6", "127.0.11.7");
  rig.clock.freeze(kFrozenWithMs);
  queryServers(rig.context, rig.panel);
  const std::string ok =
      formatMessage(LogMessage::MsgStatusOkPrimary, kFrozenWithMs, test::ipv4("127.0.11.6"), 4);
  EXPECT_EQ(rig.logLinesUtf8(), (std::vector{utf8(ok)}));
  // The backup is running and could answer, so a count of zero means it was not asked.
  EXPECT_EQ(backup.statusRequests(), 0u);
  EXPECT_EQ(rig.panel.events(), (std::vector{RecordingPanel::buttons(false),
                                             RecordingPanel::published(PanelLine::Status, ok),
                                             RecordingPanel::buttons(true)}));
}

TEST(QueryServers, AFailingPrimaryFallsBackToTheBackup) {
  Simulator primary("127.0.11.8", {"--status", "0"});
  Simulator backup("127.0.11.9", {"--satellites", "12"});
  SyncRig rig("127.0.11.8", "127.0.11.9");
  rig.clock.freeze(kFrozenWithMs);
  queryServers(rig.context, rig.panel);
  const std::string invalid =
      formatMessage(LogMessage::MsgInvalidStatusPrimary, kFrozenWithMs, test::ipv4("127.0.11.8"));
  const std::string ok =
      formatMessage(LogMessage::MsgStatusOkBackup, kFrozenWithMs, test::ipv4("127.0.11.9"), 12);
  EXPECT_EQ(rig.logLinesUtf8(), (std::vector{utf8(invalid), utf8(ok)}));
  // The buttons go off once and on once around the whole query, not once for each server.
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false, true}));
}

TEST(QueryServers, BothFailingLogTheirLinesThenTheBothFailedLineAndRefreshBothLabels) {
  // The primary's wrong-length reply logs nothing of its own; the backup's
  // verdict does.
  Simulator primary("127.0.11.10", {"--status-length", "7"});
  Simulator backup("127.0.11.11", {"--satellites", "0"});
  SyncRig rig("127.0.11.10", "127.0.11.11");
  rig.clock.freeze(kFrozenWithMs);
  // Puts a text on the sync label first; `clear` then drops the recorded event but keeps the text,
  // which the last check relies on.
  rig.panel.publish(PanelLine::Sync, "earlier sync line");
  rig.panel.clear();

  queryServers(rig.context, rig.panel);

  const std::string noSatellites =
      formatMessage(LogMessage::MsgNoSatellitesBackup, kFrozenWithMs, test::ipv4("127.0.11.11"));
  const std::string bothFailed = formatMessage(LogMessage::MsgQueryBothFailed, kFrozenWithMs);
  // The primary leaves no line in this case, so its request count is the only sign that it was
  // asked before the backup.
  EXPECT_EQ(primary.statusRequests(), 1u);
  EXPECT_EQ(rig.logLinesUtf8(), (std::vector{utf8(noSatellites), utf8(bothFailed)}));
  // The backup's verdict is published first, then the closing line arrives as a refresh of the
  // status line, before the buttons return.
  EXPECT_EQ(rig.panel.events(),
            (std::vector{RecordingPanel::buttons(false),
                         RecordingPanel::published(PanelLine::Status, noSatellites),
                         RecordingPanel::refreshed(PanelLine::Status, bothFailed),
                         RecordingPanel::buttons(true)}));
  EXPECT_EQ(rig.panel.text(PanelLine::Status), bothFailed);
  EXPECT_EQ(rig.panel.text(PanelLine::Sync), "earlier sync line");
}

}  // namespace
}  // namespace orlaven
