#include "channel/admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlaven::channel {
namespace {

// One process that opens connection after connection gets its few and no
// more; another process of the same session still gets in, up to the
// session's cap; another session is not touched by either.
TEST(Admission, CapsPerProcessPerSessionAndInTotal) {
  Admission admission(AdmissionLimits{2, 3, 5});
  const ClientIdentity hog{100, 1};
  EXPECT_TRUE(admission.admit(hog));
  EXPECT_TRUE(admission.admit(hog));
  for (int i = 0; i < 98; ++i) EXPECT_FALSE(admission.admit(hog));  // 100 tries, 2 taken
  EXPECT_TRUE(admission.admit({101, 1}));                           // same session, another process
  EXPECT_FALSE(admission.admit({102, 1}));                          // the session's 3 are taken
  EXPECT_TRUE(admission.admit({200, 2}));                           // another session
  EXPECT_TRUE(admission.admit({300, 3}));
  EXPECT_EQ(admission.total(), 5u);
  EXPECT_FALSE(admission.admit({400, 4}));  // the total
  // A connection that ends frees its place in all three counts.
  admission.release(hog);
  EXPECT_EQ(admission.total(), 4u);
  EXPECT_TRUE(admission.admit(hog));
  EXPECT_FALSE(admission.admit({102, 1})) << "a session's cap holds across its processes";
  admission.release({300, 3});
  EXPECT_TRUE(admission.admit({400, 4}));
}

// Clients the pipe could not name share the id 0 and so one process's cap:
// they cannot take more than one process could.
TEST(Admission, UnnamedClientsShareOneProcessCap) {
  Admission admission;
  std::size_t taken = 0;
  for (int i = 0; i < 100; ++i) taken += admission.admit({0, 0}) ? 1 : 0;
  EXPECT_EQ(taken, admission.limits().perProcess);
  EXPECT_TRUE(admission.admit({7, 1}));
}

// A release without an admit (a connection refused, then closed) changes nothing.
TEST(Admission, ReleaseOfUnknownClientIsHarmless) {
  Admission admission(AdmissionLimits{1, 1, 1});
  admission.release({5, 5});
  EXPECT_EQ(admission.total(), 0u);
  EXPECT_TRUE(admission.admit({5, 5}));
  admission.release({6, 6});  // never admitted: the total may not drop below the real count
  EXPECT_FALSE(admission.admit({6, 6}));
}

TEST(Admission, TerminalServerTotalIsHigher) {
  EXPECT_EQ(AdmissionLimits::forMachine(false).total, 64u);
  EXPECT_EQ(AdmissionLimits::forMachine(true).total, AdmissionLimits::kTerminalServerTotal);
  EXPECT_GT(AdmissionLimits::forMachine(true).total, 64u * AdmissionLimits{}.perSession / 4);
}

struct Asked {
  std::int64_t atMs;
  std::uint32_t process;
  Request request;
  bool taken;
};

// Back-to-back requests from one process are spaced per kind; other
// processes and other kinds keep their own spacing; reloads are never spaced.
TEST(RequestLimiter, OneRequestOfAKindPerSpacingPerProcess) {
  RequestLimiter limiter(RequestSpacing{5000, 2000, 0});
  const std::vector<Asked> table = {
      {0, 1, Request::Sync, true},
      {1, 1, Request::Sync, false},     // back to back
      {4999, 1, Request::Sync, false},  // just under the spacing
      {10, 2, Request::Sync, true},     // another process
      {20, 1, Request::Query, true},    // another kind
      {1500, 1, Request::Query, false},
      {2020, 1, Request::Query, true},  // spacing over
      {5000, 1, Request::Sync, true},   // spacing over, counted from the one taken
      {5001, 1, Request::ReloadSettings, true},
      {5002, 1, Request::ReloadSettings, true},
      {5003, 1, Request::ReloadSettings, true},
      {9999, 1, Request::Sync, false},
      {10000, 1, Request::Sync, true},
  };
  for (const Asked& a : table) {
    EXPECT_EQ(limiter.take(a.process, a.request, a.atMs), a.taken)
        << "at " << a.atMs << " ms, process " << a.process << ", kind "
        << static_cast<int>(a.request);
  }
}

// A flood of requests from one process yields one cycle per spacing.
TEST(RequestLimiter, FloodGivesOneCyclePerSpacing) {
  RequestLimiter limiter;
  int taken = 0;
  for (std::int64_t ms = 0; ms < 60000; ms += 1)
    taken += limiter.take(3, Request::Sync, ms) ? 1 : 0;
  EXPECT_EQ(taken, 60000 / RequestSpacing{}.syncMs);
}

// A time that goes backwards (another epoch) never unblocks early.
TEST(RequestLimiter, EarlierTimeIsNotPastTheSpacing) {
  RequestLimiter limiter;
  EXPECT_TRUE(limiter.take(1, Request::Query, 100000));
  EXPECT_FALSE(limiter.take(1, Request::Query, 50));
}

}  // namespace
}  // namespace orlaven::channel
