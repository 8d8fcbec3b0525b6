// The QMP client against fake peers: silence, other protocols, closing, errors, events.
#include "kestrin/qmp_client.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fake_peer.h"

namespace {

using qemu_test::FakePeer;

// The 200 here must match the timeout of the clients in the cases below. Only a failed connect
// carries the hint about another client: a request that times out after the handshake gets the
// text without it.
constexpr char kSilence[] =
    "QEMU did not answer within 200 ms (a QMP socket serves one client at a time: is another "
    "connected?)";

// Milliseconds that a call took, to check that a silent peer costs one timeout, not more.
template <typename F>
long long ElapsedMs(F f) {
  // The steady clock isn't moved by changes to the system time, so the difference can't come out
  // negative.
  auto start = std::chrono::steady_clock::now();
  f();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

// A complete line that is no greeting is refused for what it says. Text without a line end, such
// as the bare prompt, stays an unfinished line, so the client waits out its 200 ms and reports
// silence.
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
    // Ten times the timeout leaves room for a loaded machine.
    EXPECT_LT(took_ms, 2000) << c.name;
  }
}

TEST(QmpClient, ConnectFailsWithoutSocket) {
  kestrin::QmpClient client(200);
  std::string why;
  EXPECT_FALSE(client.Connect("/nonexistent/quandrel/qmp.sock", &why));
  EXPECT_EQ(why, "cannot connect: No such file or directory");
  // A Linux socket address holds 108 path bytes with the final null, so 107 are usable. These 200
  // must be refused with their own message.
  EXPECT_FALSE(client.Connect(std::string(200, 'x'), &why));
  EXPECT_EQ(why, "the socket path is empty or longer than 107 bytes");
}

// The three requests share one connection, so the later two also prove that the error answer left
// it usable.
TEST(QmpClient, SkipsEventsAndKeepsConnectionAfterErrorAnswer) {
  FakePeer peer(FakePeer::Qmp([](const std::string& request) -> std::string {
    if (request.find("query-status") != std::string::npos) {
      // Event and answer go out as one string, event first, so the client meets the event while it
      // waits for the status.
      return "{\"event\": \"STOP\", \"data\": {}}\r\n" +
             qemu_test::Reply(request, "\"return\": {\"status\": \"paused\"}");
    }
    if (request.find("info registers") != std::string::npos) {
      // The doubled backslashes put the JSON escapes \r\n into the answer. Raw line ends would be
      // invalid inside a JSON string and would split the message; the client's parser turns the
      // escapes into the real characters expected below.
      return qemu_test::Reply(request, "\"return\": \"GDT=     00001000 0000001f\\r\\n\"");
    }
    // Reached by any request that matches neither search above, here "nope". The client's message
    // joins the command name and desc, and leaves class out.
    return qemu_test::Reply(
        request,
        "\"error\": {\"class\": \"CommandNotFound\", \"desc\": \"The command nope has not been found\"}");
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

// Receives the first byte of a message from fd with the descriptor passed with it (-1 when
// none came) in *passed, then the rest of its line; false when the connection ended.
bool ReadLineWithFd(int fd, std::string* line, int* passed) {
  // A descriptor sent over a Unix socket travels with the data bytes it was sent with. Reading
  // this byte with a plain read would lose it, so recvmsg takes it and the ordinary line reader
  // can take the rest.
  char first = 0;
  iovec byte{&first, 1};
  // CMSG_SPACE counts the header and padding as well as one int. The alignment is needed because
  // the CMSG macros read the buffer as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &byte;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // Both the end of the stream (0) and an error (-1) leave *line and *passed untouched, so the
  // caller sets them beforehand.
  if (recvmsg(fd, &message, 0) != 1) return false;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  *passed = -1;
  if (rights && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS) {
    // Copied bytewise, since CMSG_DATA need not be aligned for an int.
    std::memcpy(passed, CMSG_DATA(rights), sizeof(int));
  }
  std::string rest;
  if (!qemu_test::ReadLine(fd, &rest)) return false;
  *line = first + rest;
  return true;
}

TEST(QmpClient, ACommandWithAFileHandsThePeerTheOpenFile) {
  const int file = memfd_create("passed", MFD_CLOEXEC);
  ASSERT_GE(file, 0);
  std::string request;  // the getfd request as the peer read it, once the peer has gone
  {
    // FakePeer::Qmp hands its function just the request text, so this script works on the socket
    // itself and plays the greeting and handshake by hand. It stores into request by reference,
    // which is why request is declared outside the block.
    FakePeer peer([&request](int fd) {
      qemu_test::WriteAll(fd, "{\"QMP\": {\"version\": {}, \"capabilities\": []}}\r\n");
      std::string handshake;
      if (!qemu_test::ReadLine(fd, &handshake)) return;
      qemu_test::WriteAll(fd, qemu_test::Reply(handshake, "\"return\": {}"));
      int passed = -1;
      if (!ReadLineWithFd(fd, &request, &passed)) return;
      // The peer writes through what it was given, and answers as getfd does.
      const bool wrote = passed >= 0 && write(passed, "seen", 4) == 4;
      // This closes the peer's own descriptor; the test's descriptor for the same file stays open
      // for the read at the end.
      if (passed >= 0) close(passed);
      qemu_test::WriteAll(fd, qemu_test::Reply(request, wrote ? "\"return\": {}"
                                                              : "\"error\": {\"desc\": \"no file\"}"));
      // Returning here would close the connection, as the "closes at once" case shows.
      FakePeer::Silent()(fd);
    });
    kestrin::QmpClient client(500);
    std::string why;
    ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
    nlohmann::json result;
    EXPECT_TRUE(client.ExecuteWithFd("getfd", {{"fdname", "snap"}}, file, &result, &why)) << why;
    client.Close();
  }
  // With exceptions off, bad or empty text gives a discarded value, which is no object, so the
  // next check fails with the text shown.
  const nlohmann::json sent = nlohmann::json::parse(request, nullptr, false);
  ASSERT_TRUE(sent.is_object() && sent.contains("arguments")) << request;
  EXPECT_EQ(sent["execute"], "getfd");
  EXPECT_EQ(sent["arguments"]["fdname"], "snap");
  char seen[4] = {};
  // Both descriptors share one file offset, which the peer's write moved to 4. A plain read would
  // start there and find nothing, so pread names offset 0.
  EXPECT_EQ(pread(file, seen, 4, 0), 4);
  EXPECT_EQ(std::string(seen, 4), "seen") << "the same open file";
  close(file);
}

// The number that a test request carries in its arguments, as the answer gives it back.
std::string NumberOf(const std::string& request) {
  return nlohmann::json::parse(request)["arguments"]["n"].dump();
}

// Each answer carries its request's n, while the made-up ones carry 99, so a wrongly taken answer
// shows in the result.
TEST(QmpClient, AnswersAreMatchedToTheirRequestsById) {
  struct Case {
    const char* name;
    std::string (*stray)(const std::string& request);  // sent before each right answer
    bool twice;                                       // the right answer comes twice
  };
  const Case cases[] = {
      {"a duplicated answer", [](const std::string&) { return std::string(); }, true},
      {"an answer with another id",
       [](const std::string&) {
         return std::string("{\"return\": {\"n\": 99}, \"id\": 12345}\r\n");
       },
       false},
      {"an answer with an id that is text",
       [](const std::string& request) {
         // An id of 7 becomes the text "7": equal when printed, but of another JSON type, so it
         // must not match.
         std::string id = nlohmann::json::parse(request)["id"].dump();
         return "{\"return\": {\"n\": 99}, \"id\": \"" + id + "\"}\r\n";
       },
       false},
      {"an answer without an id",
       [](const std::string&) { return std::string("{\"return\": {\"n\": 99}}\r\n"); }, false},
  };
  for (const Case& c : cases) {
    FakePeer peer(FakePeer::Qmp([&c](const std::string& request) {
      std::string right =
          qemu_test::Reply(request, "\"return\": {\"n\": " + NumberOf(request) + "}");
      // The stray comes first, so a client that took the next line regardless would return it.
      return c.stray(request) + right + (c.twice ? right : "");
    }));
    kestrin::QmpClient client(500);
    std::string why;
    ASSERT_TRUE(client.Connect(peer.path(), &why)) << c.name << ": " << why;
    // One request would not expose a duplicate: the second copy of answer 1 is still unread when
    // request 2 goes out, and must be skipped then.
    for (int n = 1; n <= 3; ++n) {
      nlohmann::json result;
      ASSERT_TRUE(client.Execute("echo", {{"n", n}}, &result, &why)) << c.name << ": " << why;
      EXPECT_EQ(result["n"], n) << c.name;
    }
  }
}

TEST(QmpClient, PeerThatStopsAnsweringFailsTheRequestAndDisconnects) {
  // The empty string sends nothing. FakePeer::Qmp answers the handshake itself, so Connect still
  // succeeds.
  FakePeer peer(FakePeer::Qmp([](const std::string&) { return std::string(); }));
  kestrin::QmpClient client(200);
  std::string why;
  ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
  nlohmann::json result;
  long long took_ms = ElapsedMs([&] { EXPECT_FALSE(client.Execute("query-status", nullptr, &result, &why)); });
  EXPECT_EQ(why, "QEMU did not answer within 200 ms");
  EXPECT_FALSE(client.ready());
  EXPECT_LT(took_ms, 2000);
  // The timeout dropped the connection, so this request is refused with a different message.
  EXPECT_FALSE(client.Execute("query-status", nullptr, &result, &why));
  EXPECT_EQ(why, "not connected to QEMU");
}

}  // namespace

namespace {

// Polls a connection being made until it is ready or closed; the number of polls it took.
int PollUntilSettled(kestrin::QmpClient& client, std::string* why) {
  int polls = 0;
  // 1000 polls with 5 ms between them allow at least 5 s, well beyond the timeouts used here, so a
  // stuck client ends the loop instead of hanging the test.
  while (client.open() && !client.ready() && polls < 1000) {
    ++polls;
    if (!client.Poll(why)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return polls;
}

TEST(QmpClient, ConnectionMadeWithoutWaitingBecomesReadyOnPolls) {
  FakePeer peer(FakePeer::Qmp(
      [](const std::string& request) { return qemu_test::Reply(request, "\"return\": {}"); }));
  kestrin::QmpClient client(500);
  std::string why;
  ASSERT_TRUE(client.BeginConnect(peer.path(), &why)) << why;
  EXPECT_TRUE(client.open());
  // No poll has run yet, so the handshake can't be complete even if the greeting has arrived.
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
  // At 5 ms a round, a 100 ms timeout takes up to about 20 polls; one that blocked until the
  // timeout would give 1.
  EXPECT_GT(PollUntilSettled(client, &why), 1) << "a poll must not wait for the peer";
  EXPECT_FALSE(client.open());
  EXPECT_EQ(why,
            "QEMU did not answer within 100 ms (a QMP socket serves one client at a time: is "
            "another connected?)");
}

}  // namespace

namespace {

using qemu_test::FakePeer;

// A peer that answers "slow" after delay_ms, with an error when the request asks for one,
// and every other command at once; "never" it does not answer.
FakePeer::Script SlowPeer(int delay_ms) {
  return FakePeer::Qmp([delay_ms](const std::string& request) {
    nlohmann::json parsed = nlohmann::json::parse(request);
    std::string command = parsed["execute"];
    if (command == "never") return std::string();
    // The sleep holds up the peer's script, so a request sent after "slow" is answered after it.
    if (command == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (parsed.contains("arguments") && parsed["arguments"].contains("fail")) {
      return qemu_test::Reply(request,
                              "\"error\": {\"class\": \"GenericError\", \"desc\": \"no\"}");
    }
    // The command's own name is the result, which tells one answer from another.
    return qemu_test::Reply(request, "\"return\": \"" + command + "\"");
  });
}

// Polls until the posted command is answered or the connection closes; the number of
// polls it took.
int PollUntilAnswered(kestrin::QmpClient& client, nlohmann::json* result, std::string* why,
                      kestrin::QmpClient::Posted* posted) {
  int polls = 0;
  *posted = kestrin::QmpClient::Posted::kWaiting;
  while (*posted == kestrin::QmpClient::Posted::kWaiting && polls < 2000) {
    ++polls;
    // Leaving before TakePosted keeps the reason that Poll gave in *why, and *posted stays
    // kWaiting.
    if (!client.Poll(why)) break;
    *posted = client.TakePosted(result, why);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return polls;
}

TEST(QmpClient, APostedCommandIsAnsweredOnLaterPolls) {
  using Posted = kestrin::QmpClient::Posted;
  struct Case {
    const char* name;
    nlohmann::json arguments;
    Posted posted;
    const char* why;
    nlohmann::json result;
  };
  const Case cases[] = {
      {"a return", nullptr, Posted::kReturned, "", "slow"},
      {"an error", {{"fail", true}}, Posted::kFailed, "slow: no", nullptr},
  };
  for (const Case& c : cases) {
    FakePeer peer(SlowPeer(300));
    kestrin::QmpClient client(2000);
    std::string why;
    ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
    EXPECT_EQ(client.TakePosted(nullptr, &why), Posted::kNone) << c.name;
    ASSERT_TRUE(client.Post("slow", c.arguments, &why)) << why;
    EXPECT_FALSE(client.Post("slow", c.arguments, &why)) << "one posted command at a time";
    nlohmann::json result;
    Posted posted;
    // The refused second Post may have written a reason, and the "a return" case expects an empty
    // one.
    why.clear();
    EXPECT_GT(PollUntilAnswered(client, &result, &why, &posted), 1) << c.name << ": a poll waited";
    EXPECT_EQ(posted, c.posted) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    // Taking an answer uses it up.
    EXPECT_EQ(client.TakePosted(&result, &why), Posted::kNone) << c.name;
    EXPECT_TRUE(client.ready()) << c.name;
  }
}

TEST(QmpClient, ARequestWhileACommandIsPostedGetsItsOwnAnswerAndKeepsThePostedOne) {
  FakePeer peer(SlowPeer(300));
  kestrin::QmpClient client(2000);
  std::string why;
  ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
  ASSERT_TRUE(client.Post("slow", nullptr, &why)) << why;
  nlohmann::json result;
  ASSERT_TRUE(client.Execute("fast", nullptr, &result, &why)) << why;
  EXPECT_EQ(result, "fast");
  // No Poll comes between: Execute read the "slow" answer on its way to "fast" and had to keep it.
  EXPECT_EQ(client.TakePosted(&result, &why), kestrin::QmpClient::Posted::kReturned);
  EXPECT_EQ(result, "slow");
}

TEST(QmpClient, APostedCommandThatIsNotAnsweredInTimeClosesTheConnection) {
  FakePeer peer(SlowPeer(0));
  kestrin::QmpClient client(200);
  std::string why;
  ASSERT_TRUE(client.Connect(peer.path(), &why)) << why;
  ASSERT_TRUE(client.Post("never", nullptr, &why)) << why;
  nlohmann::json result;
  kestrin::QmpClient::Posted posted;
  PollUntilAnswered(client, &result, &why, &posted);
  EXPECT_FALSE(client.open());
  EXPECT_EQ(why, "QEMU did not answer within 200 ms");
  // Closing also drops the posted command, so it is reported as none rather than as still waiting.
  EXPECT_EQ(client.TakePosted(&result, &why), kestrin::QmpClient::Posted::kNone);
}

}  // namespace
