// The session panel's link state: what the panel shows of the service as
// snapshots come and the connection goes, and the buttons of a request that no
// snapshot answers (the time is the test's: nobody waits 15 s).
#include "channel/panel_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orlaven::channel {
namespace {

using namespace std::chrono_literals;
using Millis = PanelLinkState::Millis;

Snapshot snapshotWith(const std::string& syncLine, bool buttons) {
  Snapshot s;
  s.statusLine = "status";
  s.syncLine = syncLine;
  s.syncButtonsEnabled = buttons;
  return s;
}

TEST(PanelLinkStateTest, ShowsTheNewestSnapshotOnceAndTheServiceGoneOncePerLoss) {
  PanelLinkState link;
  // Before any connection: the first failed try says "not running".
  EXPECT_TRUE(link.takeServiceDown());
  EXPECT_FALSE(link.takeServiceDown());  // says so already

  link.snapshotArrived(snapshotWith("a", true));
  link.snapshotArrived(snapshotWith("b", false));  // before the window took the first
  EXPECT_FALSE(link.takeServiceDown()) << "connected again: its snapshot follows";
  const std::optional<Snapshot> shown = link.takeSnapshot();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->syncLine, "b");
  EXPECT_FALSE(link.showingServiceDown());
  EXPECT_FALSE(link.takeSnapshot().has_value());  // the second message finds nothing new

  link.snapshotArrived(snapshotWith("c", true));
  link.connectionLost();  // gone before the window took it: dropped
  EXPECT_FALSE(link.takeSnapshot().has_value());
  EXPECT_TRUE(link.takeServiceDown());
  EXPECT_TRUE(link.showingServiceDown());
  EXPECT_FALSE(link.takeServiceDown());
  link.connectionLost();  // a second notice of the same loss
  EXPECT_FALSE(link.takeServiceDown());

  link.snapshotArrived(snapshotWith("d", true));
  EXPECT_EQ(link.takeSnapshot()->syncLine, "d");
  link.connectionLost();
  EXPECT_TRUE(link.takeServiceDown()) << "a new loss is told again";
}

// A request that no snapshot answers: after 15 s the buttons take the last
// snapshot's state again, whichever it was; not a moment before.
TEST(PanelLinkStateTest, AnUnansweredRequestGetsTheLastSnapshotsButtonsBackAfterFifteenSeconds) {
  for (const bool lastEnabled : {true, false}) {
    SCOPED_TRACE(lastEnabled);
    PanelLinkState link;
    link.snapshotArrived(snapshotWith("x", lastEnabled));
    ASSERT_TRUE(link.takeSnapshot());
    const Millis sent{100000};
    link.requestSent(sent);
    EXPECT_EQ(link.untilAnswerDue(sent), 15000ms);
    EXPECT_FALSE(link.unansweredRequest(sent + 14999ms).has_value());  // a timer that came early
    EXPECT_EQ(link.untilAnswerDue(sent + 14999ms), 1ms);
    EXPECT_EQ(link.unansweredRequest(sent + 15000ms), lastEnabled);
    EXPECT_FALSE(link.unansweredRequest(sent + 30000ms).has_value());  // done with
    EXPECT_FALSE(link.untilAnswerDue(sent + 30000ms).has_value());
  }
  // Before any snapshot the buttons come back enabled, as the panel starts.
  PanelLinkState fresh;
  fresh.requestSent(Millis{0});
  EXPECT_EQ(fresh.unansweredRequest(Millis{15000}), true);
}

TEST(PanelLinkStateTest, ASnapshotOrTheServiceGoneAnswersTheRequest) {
  struct Case {
    const char* what;
    void (*between)(PanelLinkState&);
  };
  const Case cases[] = {
      {"a snapshot shown",
       [](PanelLinkState& l) {
         l.snapshotArrived(snapshotWith("y", false));
         l.takeSnapshot();
       }},
      {"the service gone",
       [](PanelLinkState& l) {
         l.connectionLost();
         l.takeServiceDown();
       }},
      {"gone, then back with a snapshot",
       [](PanelLinkState& l) {
         l.connectionLost();
         l.takeServiceDown();
         l.snapshotArrived(snapshotWith("z", true));
         l.takeSnapshot();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelLinkState link;
    link.snapshotArrived(snapshotWith("x", true));
    link.takeSnapshot();
    link.requestSent(Millis{0});
    c.between(link);
    EXPECT_FALSE(link.unansweredRequest(Millis{20000}).has_value());
    EXPECT_FALSE(link.untilAnswerDue(Millis{20000}).has_value());
  }
  // A snapshot that arrived but was not yet shown does not answer it.
  PanelLinkState link;
  link.snapshotArrived(snapshotWith("x", false));
  link.takeSnapshot();
  link.requestSent(Millis{0});
  link.snapshotArrived(snapshotWith("y", true));
  EXPECT_EQ(link.unansweredRequest(Millis{15000}), false);
}

// The connection's thread feeds snapshots and losses while the window's
// thread takes them: every take sees one whole snapshot, and the last word
// wins once the feeding ends.
TEST(PanelLinkStateTest, TheConnectionsThreadFeedsWhileTheWindowTakes) {
  PanelLinkState link;
  std::atomic<bool> done{false};
  std::thread connection([&] {
    for (int i = 0; i < 2000; ++i) {
      link.snapshotArrived(snapshotWith(std::to_string(i), i % 2 == 0));
      if (i % 7 == 0) link.connectionLost();
    }
    link.snapshotArrived(snapshotWith("last", true));
    done = true;
  });
  int last = -1;
  bool tookLast = false;  // the final snapshot, taken while the feeding ended
  while (!done.load()) {
    if (const std::optional<Snapshot> s = link.takeSnapshot()) {
      if (s->syncLine == "last") {
        tookLast = true;
        continue;
      }
      const int n = std::stoi(s->syncLine);
      EXPECT_GT(n, last);
      EXPECT_EQ(s->syncButtonsEnabled, n % 2 == 0);
      last = n;
    }
    link.takeServiceDown();
  }
  connection.join();
  EXPECT_FALSE(link.takeServiceDown());
  if (!tookLast) {
    const std::optional<Snapshot> final = link.takeSnapshot();
    ASSERT_TRUE(final.has_value());
    EXPECT_EQ(final->syncLine, "last");
  }
  EXPECT_FALSE(link.takeSnapshot().has_value());
  EXPECT_FALSE(link.showingServiceDown());
}

}  // namespace
}  // namespace orlaven::channel
