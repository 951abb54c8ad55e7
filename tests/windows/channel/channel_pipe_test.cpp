// The named pipe between the service and its panels, under Wine: snapshots
// reach the panels, requests reach the service, a panel that never reads
// holds nobody up, a malformed frame costs its sender the connection, and a
// panel notices when the service goes and comes back.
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
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request r) {
    if (r == channel::Request::Sync) ++syncs;
  }));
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
  ASSERT_TRUE(server.start(path, sddl(), [&](channel::Request r) {
    if (r == channel::Request::Sync) ++syncs;
  }));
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
  EXPECT_EQ(server.clientCount(), 2u);  // the stalled one is kept: it may read later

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

}  // namespace
}  // namespace orlaven::platform
