// The named pipe between the service and its panels, under Wine: snapshots
// reach the panels, requests reach the service (spaced, a reload answered), a
// panel that never reads holds nobody up and is dropped in the end, a
// malformed frame costs its sender the connection, one process cannot take
// every connection, a squatter on the name is outlasted, and a panel notices
// when the service goes and comes back.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/win32/channel_client.h"
#include "channel/win32/channel_server.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "service/access_lists.h"

namespace orlaven::platform {
namespace {

using namespace std::chrono_literals;

// True once `condition` holds, checked every 5 ms for up to `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// A pipe name of this test and process, so parallel runs never meet.
std::wstring testPipe(const char* name) {
  return L"\\\\.\\pipe\\orlaven-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         platform::asciiToWide(name);
}

std::wstring sddl() {
  return platform::asciiToWide(service::pipeSddl(service::serviceSid(names::kService)));
}

channel::Snapshot numbered(int n) {
  channel::Snapshot s;
  s.statusLine = "status " + std::to_string(n);
  s.syncLine = std::string(200, 'x') + std::to_string(n);  // big enough to fill a pipe buffer soon
  return s;
}

// What a panel saw, filled on the client's thread.
struct Seen {
  std::mutex mutex;
  std::vector<channel::Snapshot> snapshots;
  std::vector<bool> connections;

  ChannelClient::SnapshotHandler snapshotHandler() {
    return [this](const channel::Snapshot& s) {
      std::lock_guard lock(mutex);
      snapshots.push_back(s);
    };
  }
  ChannelClient::ConnectionHandler connectionHandler() {
    return [this](bool up) {
      std::lock_guard lock(mutex);
      connections.push_back(up);
    };
  }
  std::string lastStatus() {
    std::lock_guard lock(mutex);
    return snapshots.empty() ? "" : snapshots.back().statusLine;
  }
  std::vector<bool> connectionLog() {
    std::lock_guard lock(mutex);
    return connections;
  }
};

// A raw connection that speaks whatever bytes a test gives it.
HANDLE rawConnect(const std::wstring& path) {
  HANDLE h = INVALID_HANDLE_VALUE;
  eventually([&] {
    h = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    return h != INVALID_HANDLE_VALUE;
  });
  return h;
}

TEST(ChannelPipe, StateReachesPanelsAndRequestsReachTheService) {
  const std::wstring path = testPipe("state");
  ChannelServer server;
  std::mutex requestsMutex;
  std::vector<channel::Request> requests;
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request r) {
    std::lock_guard lock(requestsMutex);
    requests.push_back(r);
  }));
  server.publish(numbered(1));

  Seen a, b;
  ChannelClient clientA(a.snapshotHandler(), a.connectionHandler(), path);
  ChannelClient clientB(b.snapshotHandler(), b.connectionHandler(), path);
  ASSERT_TRUE(clientA.start());
  ASSERT_TRUE(clientB.start());
  // The state at connection comes without asking.
  EXPECT_TRUE(
      eventually([&] { return a.lastStatus() == "status 1" && b.lastStatus() == "status 1"; }));
  server.publish(numbered(2));
  EXPECT_TRUE(
      eventually([&] { return a.lastStatus() == "status 2" && b.lastStatus() == "status 2"; }));

  EXPECT_TRUE(clientA.send(channel::Request::Sync));
  EXPECT_TRUE(clientB.send(channel::Request::Query));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(requestsMutex);
    return requests.size() == 2;
  }));
  EXPECT_EQ(a.connectionLog(), std::vector<bool>{true});
}

// Every instance taken (another panel connected a moment ago, and the service
// has not yet opened the next one) is a service that runs: the client waits for
// a free instance and never reports the service gone meanwhile.
TEST(ChannelPipe, ABusyPipeIsNotAServiceThatIsGone) {
  const std::wstring path = testPipe("busy");
  HANDLE server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE other = rawConnect(path);  // the one instance is taken
  ASSERT_NE(other, INVALID_HANDLE_VALUE);

  Seen seen;
  ChannelClient client(seen.snapshotHandler(), seen.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  std::this_thread::sleep_for(500ms);  // several tries, each finding the pipe busy
  EXPECT_TRUE(seen.connectionLog().empty());

  // The instance frees up and listens again: the client takes it.
  CloseHandle(other);
  DisconnectNamedPipe(server);
  HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = connected;
  const bool pending = !ConnectNamedPipe(server, &ov) && GetLastError() == ERROR_IO_PENDING;
  if (pending) {
    EXPECT_EQ(WaitForSingleObject(connected, 10000), WAIT_OBJECT_0);
  }
  EXPECT_TRUE(eventually([&] { return seen.connectionLog() == std::vector<bool>{true}; }));
  if (pending) {
    CancelIoEx(server, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(server, &ov, &ignored, TRUE);
  }
  CloseHandle(connected);
  CloseHandle(server);
}

// A client may write its request and close before the server has even taken
// the connection: the service still gets every such request, although its own
// greeting (the state) can no longer be written to that client.
TEST(ChannelPipe, ARequestFromAClientThatLeavesAtOnceIsNotLost) {
  const std::wstring path = testPipe("hit-and-run");
  ChannelServer server;
  std::atomic<int> syncs{0};
  // Every client here is this process, one after the other: no spacing, and
  // room for those the server has not yet seen leave.
  ChannelServer::Options options;
  options.limits = channel::AdmissionLimits{64, 64, 64};
  options.spacing = channel::RequestSpacing{0, 0, 0};
  ASSERT_TRUE(server.start(
      path, sddl(),
      [&](channel::Request r) {
        if (r == channel::Request::Sync) ++syncs;
      },
      {}, options));
  server.publish(numbered(0));
  const std::vector<std::uint8_t> frame = channel::encodeRequest(channel::Request::Sync);
  constexpr int kClients = 30;
  for (int n = 0; n < kClients; ++n) {
    const HANDLE h = rawConnect(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr))
        << "client " << n << ", error " << GetLastError();
    CloseHandle(h);
  }
  EXPECT_TRUE(eventually([&] { return syncs == kClients; })) << syncs << " of " << kClients;
  EXPECT_TRUE(eventually([&] { return server.clientCount() == 0; }));
}

TEST(ChannelPipe, APanelThatNeverReadsHoldsNobodyUp) {
  const std::wstring path = testPipe("stalled");
  ChannelServer server;
  std::atomic<int> syncs{0};
  ChannelServer::Options options;
  options.stalledWriteMs = 120000;  // kept for the whole test: it reads at the end
  ASSERT_TRUE(server.start(
      path, sddl(),
      [&](channel::Request r) {
        if (r == channel::Request::Sync) ++syncs;
      },
      {}, options));
  server.publish(numbered(0));
  const HANDLE stalled = rawConnect(path);  // connects, then never reads
  ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(eventually([&] { return server.clientCount() == 1; }));

  Seen good;
  ChannelClient client(good.snapshotHandler(), good.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  ASSERT_TRUE(eventually([&] { return good.lastStatus() == "status 0"; }));

  // Far more than the stalled panel's pipe buffer holds: publish must return
  // every time, and the reading panel must still follow.
  constexpr int kSnapshots = 2000;
  for (int n = 1; n <= kSnapshots; ++n) server.publish(numbered(n));
  EXPECT_TRUE(
      eventually([&] { return good.lastStatus() == "status " + std::to_string(kSnapshots); }));
  // Requests still reach the service while the stalled panel's writes wait.
  EXPECT_TRUE(client.send(channel::Request::Sync));
  EXPECT_TRUE(eventually([&] { return syncs == 1; }));
  server.publish(numbered(kSnapshots + 1));
  EXPECT_TRUE(
      eventually([&] { return good.lastStatus() == "status " + std::to_string(kSnapshots + 1); }));
  EXPECT_EQ(server.clientCount(),
            2u);  // the stalled one is kept until its limit: it may read later

  // When it finally reads, it gets whole frames, ending with the newest state.
  std::vector<std::uint8_t> bytes(1 << 16);
  channel::FrameReader frames;
  std::optional<channel::Snapshot> last;
  while (!last || last->statusLine != "status " + std::to_string(kSnapshots + 1)) {
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(stalled, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    frames.feed(std::span<const std::uint8_t>(bytes.data(), got));
    while (auto body = frames.next()) {
      last = channel::decodeSnapshot(*body);
      ASSERT_TRUE(last.has_value());
    }
  }
  CloseHandle(stalled);
}

TEST(ChannelPipe, MalformedFramesCostTheSenderItsConnection) {
  const std::wstring path = testPipe("malformed");
  ChannelServer server;
  std::atomic<int> requests{0};
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request) { ++requests; }));
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0xff, 0xff},        // oversized length
      {0x00, 0x00},        // empty frame
      {0x01, 0x00, 0x01},  // a snapshot's kind where a request belongs
      {0x02, 0x00, 0x10, 0x10},
  };
  for (const auto& frame : bad) {
    const HANDLE h = rawConnect(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
    // The server closes its end: reads drain the state it sent, then fail.
    std::vector<std::uint8_t> sink(4096);
    DWORD got = 0;
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i)
      closed = !ReadFile(h, sink.data(), 4096, &got, nullptr);
    EXPECT_TRUE(closed);
    CloseHandle(h);
  }
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(eventually([&] { return server.clientCount() == 0; }));
}

TEST(ChannelPipe, APanelNoticesTheServiceGoingAndComingBack) {
  const std::wstring path = testPipe("restart");
  Seen seen;
  ChannelClient client(seen.snapshotHandler(), seen.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  ASSERT_TRUE(eventually(
      [&] { return seen.connectionLog() == std::vector<bool>{false}; }));  // not there yet
  EXPECT_FALSE(client.send(channel::Request::Sync));
  {
    ChannelServer server;
    ASSERT_TRUE(server.start(path, sddl(), [](channel::Request) {}));
    server.publish(numbered(7));
    EXPECT_TRUE(eventually([&] { return seen.lastStatus() == "status 7"; }));
    EXPECT_TRUE(client.connected());
  }
  EXPECT_TRUE(eventually([&] { return !client.connected(); }));
  ChannelServer again;
  ASSERT_TRUE(again.start(path, sddl(), [](channel::Request) {}));
  again.publish(numbered(8));
  EXPECT_TRUE(eventually([&] { return seen.lastStatus() == "status 8"; }));
  EXPECT_EQ(seen.connectionLog(), (std::vector<bool>{false, true, false, true}));
}

// Whatever holds the name while the service starts (a program that created
// it while the service was stopped) is outlasted: the server tries again
// until the name is free, says so once, and then serves as ever.
TEST(ChannelPipe, ASquatterOnTheNameIsOutlasted) {
  const std::wstring path = testPipe("squatter");
  // The same settings as the server's own instances, so that only the first
  // instance's flag keeps the server from joining it.
  HANDLE squatter = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                                     4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  std::mutex statesMutex;
  std::vector<bool> states;
  ChannelServer server;
  ChannelServer::Options options;
  options.createRetryMs = 200;
  ASSERT_TRUE(server.start(
      path, sddl(), [](channel::Request) {},
      [&](bool up) {
        std::lock_guard lock(statesMutex);
        states.push_back(up);
      },
      options));
  server.publish(numbered(3));
  auto stateLog = [&] {
    std::lock_guard lock(statesMutex);
    return states;
  };
  ASSERT_TRUE(eventually([&] { return stateLog() == std::vector<bool>{false}; }));
  std::this_thread::sleep_for(700ms);  // several tries, all refused, said once
  EXPECT_EQ(stateLog(), std::vector<bool>{false});
  EXPECT_FALSE(server.listening());

  CloseHandle(squatter);
  EXPECT_TRUE(eventually([&] { return server.listening(); }));
  EXPECT_EQ(stateLog(), (std::vector<bool>{false, true}));
  Seen seen;
  ChannelClient client(seen.snapshotHandler(), seen.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  EXPECT_TRUE(eventually([&] { return seen.lastStatus() == "status 3"; }));
}

// One process that opens connection after connection keeps its cap's worth;
// the rest are disconnected at once, an instance still listens (the name
// never lapses), and once it lets go the next client is served.
TEST(ChannelPipe, ConnectionsPastTheCapAreRefusedAndTheNameStays) {
  const std::wstring path = testPipe("capped");
  ChannelServer server;
  ChannelServer::Options options;
  options.limits = channel::AdmissionLimits{4, 8, 64};
  ASSERT_TRUE(server.start(
      path, sddl(), [](channel::Request) {}, {}, options));
  server.publish(numbered(5));
  std::vector<HANDLE> held;
  for (int i = 0; i < 100; ++i) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) held.push_back(h);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(path.c_str(), 100);
  }
  EXPECT_TRUE(eventually([&] { return server.clientCount() == 4; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.clientCount(), 4u);
  EXPECT_TRUE(server.listening());
  // The refused ones read nothing: the server disconnected them.
  int refused = 0;
  for (HANDLE h : held) {
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) ++refused;
  }
  EXPECT_EQ(refused, static_cast<int>(held.size()) - 4);
  for (HANDLE h : held) CloseHandle(h);
  EXPECT_TRUE(eventually([&] { return server.clientCount() == 0; }));
  Seen seen;
  ChannelClient client(seen.snapshotHandler(), seen.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  EXPECT_TRUE(eventually([&] { return seen.lastStatus() == "status 5"; }));
}

// A client whose write stays pending past the limit (it never reads) is
// dropped; one that reads is kept.
TEST(ChannelPipe, AClientThatStopsReadingIsDropped) {
  const std::wstring path = testPipe("dropped");
  ChannelServer server;
  ChannelServer::Options options;
  options.stalledWriteMs = 300;
  ASSERT_TRUE(server.start(
      path, sddl(), [](channel::Request) {}, {}, options));
  server.publish(numbered(0));
  const HANDLE stalled = rawConnect(path);
  ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
  Seen good;
  ChannelClient client(good.snapshotHandler(), good.connectionHandler(), path);
  ASSERT_TRUE(client.start());
  ASSERT_TRUE(eventually([&] { return server.clientCount() == 2; }));
  // Apart, so that each is written (publish keeps only the newest): far more
  // than the stalled pipe's buffer holds.
  for (int n = 1; n <= 200; ++n) {
    server.publish(numbered(n));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(eventually([&] { return server.clientCount() == 1; }));
  EXPECT_TRUE(client.connected());
  server.publish(numbered(201));
  EXPECT_TRUE(eventually([&] { return good.lastStatus() == "status 201"; }));
  CloseHandle(stalled);
}

// Requests from one process are spaced: a burst of cycles asks for one.
TEST(ChannelPipe, BackToBackRequestsFromOneProcessAreSpaced) {
  const std::wstring path = testPipe("spaced");
  ChannelServer server;
  std::atomic<int> syncs{0}, queries{0};
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request r) {
    if (r == channel::Request::Sync) ++syncs;
    if (r == channel::Request::Query) ++queries;
  }));
  const HANDLE h = rawConnect(path);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 50; ++i) {
    for (channel::Request r : {channel::Request::Sync, channel::Request::Query}) {
      const std::vector<std::uint8_t> frame = channel::encodeRequest(r);
      burst.insert(burst.end(), frame.begin(), frame.end());
    }
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, burst.data(), static_cast<DWORD>(burst.size()), &written, nullptr));
  EXPECT_TRUE(eventually([&] { return syncs == 1 && queries == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(queries, 1);
  CloseHandle(h);
}

// A reload is answered: taken (Wine's user is an administrator; Windows
// checks the client's token), the snapshot of the greeting before it.
TEST(ChannelPipe, AReloadIsAcknowledged) {
  const std::wstring path = testPipe("reload");
  ChannelServer server;
  std::atomic<int> reloads{0};
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request r) {
    if (r == channel::Request::ReloadSettings) ++reloads;
  }));
  server.publish(numbered(9));
  const HANDLE h = rawConnect(path);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::vector<std::uint8_t> frame = channel::encodeRequest(channel::Request::ReloadSettings);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
  channel::FrameReader frames;
  std::optional<channel::Acknowledgement> ack;
  std::vector<std::uint8_t> bytes(4096);
  while (!ack) {
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    frames.feed(std::span<const std::uint8_t>(bytes.data(), got));
    while (auto body = frames.next()) {
      if (!ack) ack = channel::decodeAcknowledgement(*body);
    }
  }
  EXPECT_EQ(*ack, (channel::Acknowledgement{channel::Request::ReloadSettings,
                                            channel::RequestResult::Taken}));
  EXPECT_EQ(reloads, 1);
  CloseHandle(h);
}

}  // namespace
}  // namespace orlaven::platform
