// The QMP client against fake peers: silence, other protocols, closing, errors, events.
#include "kestrin/qmp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_peer.h"

namespace {

using qemu_test::FakePeer;

constexpr char kSilence[] =
    "QEMU did not answer within 200 ms (a QMP socket serves one client at a time: is another "
    "connected?)";

// Milliseconds that a call took, to check that a silent peer costs one timeout, not more.
template <typename F>
long long ElapsedMs(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

TEST(QmpClient, ConnectFailsOnPeersThatAreNotQmp) {
  struct Case {
    const char* name;
    FakePeer::Script script;
    const char* why;
  };
  const Case cases[] = {
      {"silent peer", FakePeer::Silent(), kSilence},
      {"human monitor", FakePeer::Write("QEMU 7.2.22 monitor - type 'help' for more information\r\n"),
       "the socket does not speak QMP"},
      {"JSON but no greeting", FakePeer::Write("{\"hello\": 1}\r\n"), "the socket does not speak QMP"},
      {"prompt without a line", FakePeer::Write("(qemu) "), kSilence},
      {"closes at once", [](int) {}, "QEMU closed the connection"},
  };
  for (const Case& c : cases) {
    FakePeer peer(c.script);
    kestrin::QmpClient client(200);
    std::string why;
    long long took_ms = ElapsedMs([&] { EXPECT_FALSE(client.Connect(peer.path(), &why)) << c.name; });
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_FALSE(client.ready()) << c.name;
    EXPECT_LT(took_ms, 2000) << c.name;
  }
}

TEST(QmpClient, ConnectFailsWithoutSocket) {
  kestrin::QmpClient client(200);
  std::string why;
  EXPECT_FALSE(client.Connect("/nonexistent/quandrel/qmp.sock", &why));
  EXPECT_EQ(why, "cannot connect: No such file or directory");
  EXPECT_FALSE(client.Connect(std::string(200, 'x'), &why));
  EXPECT_EQ(why, "the socket path is empty or longer than 107 bytes");
}

TEST(QmpClient, SkipsEventsAndKeepsConnectionAfterErrorAnswer) {
  FakePeer peer(FakePeer::Qmp([](const std::string& request) -> std::string {
    if (request.find("query-status") != std::string::npos) {
      return "{\"event\": \"STOP\", \"data\": {}}\r\n{\"return\": {\"status\": \"paused\"}}\r\n";
    }
    if (request.find("info registers") != std::string::npos) {
      return "{\"return\": \"GDT=     00001000 0000001f\\r\\n\"}\r\n";
    }
    return "{\"error\": {\"class\": \"CommandNotFound\", \"desc\": \"The command nope has not been found\"}}\r\n";
  }));
  kestrin::QmpClient client(500);
  std::string why;
  ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;

  nlohmann::json result;
  EXPECT_FALSE(client.Execute("nope", nullptr, &result, &why));
  EXPECT_EQ(why, "nope: The command nope has not been found");
  EXPECT_TRUE(client.ready());

  ASSERT_TRUE(client.Execute("query-status", nullptr, &result, &why)) << why;
  EXPECT_EQ(result["status"], "paused");

  std::string text;
  ASSERT_TRUE(client.HumanCommand("info registers", &text, &why)) << why;
  EXPECT_EQ(text, "GDT=     00001000 0000001f\r\n");
}

TEST(QmpClient, PeerThatStopsAnsweringFailsTheRequestAndDisconnects) {
  FakePeer peer(FakePeer::Qmp([](const std::string&) { return std::string(); }));
  kestrin::QmpClient client(200);
  std::string why;
  ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
  nlohmann::json result;
  long long took_ms = ElapsedMs([&] { EXPECT_FALSE(client.Execute("query-status", nullptr, &result, &why)); });
  EXPECT_EQ(why, "QEMU did not answer within 200 ms");
  EXPECT_FALSE(client.ready());
  EXPECT_LT(took_ms, 2000);
  EXPECT_FALSE(client.Execute("query-status", nullptr, &result, &why));
  EXPECT_EQ(why, "not connected to QEMU");
}

}  // namespace

namespace {

// Polls a connection being made until it is ready or closed; the number of polls it took.
int PollUntilSettled(kestrin::QmpClient& client, std::string* why) {
  int polls = 0;
  while (client.open() && !client.ready() && polls < 1000) {
    ++polls;
    if (!client.Poll(why)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return polls;
}

TEST(QmpClient, ConnectionMadeWithoutWaitingBecomesReadyOnPolls) {
  FakePeer peer(FakePeer::Qmp([](const std::string&) { return "{\"return\": {}}\r\n"; }));
  kestrin::QmpClient client(500);
  std::string why;
  ASSERT_TRUE(client.BeginConnect(peer.path(), &why)) << why;
  EXPECT_TRUE(client.open());
  EXPECT_FALSE(client.ready());
  PollUntilSettled(client, &why);
  ASSERT_TRUE(client.ready()) << why;
  nlohmann::json result;
  EXPECT_TRUE(client.Execute("query-status", nullptr, &result, &why)) << why;
}

TEST(QmpClient, ConnectionMadeWithoutWaitingToASilentPeerRunsOutOfTime) {
  FakePeer peer(FakePeer::Silent());
  kestrin::QmpClient client(100);
  std::string why;
  ASSERT_TRUE(client.BeginConnect(peer.path(), &why)) << why;
  EXPECT_GT(PollUntilSettled(client, &why), 1) << "a poll must not wait for the peer";
  EXPECT_FALSE(client.open());
  EXPECT_EQ(why,
            "QEMU did not answer within 100 ms (a QMP socket serves one client at a time: is "
            "another connected?)");
}

}  // namespace
