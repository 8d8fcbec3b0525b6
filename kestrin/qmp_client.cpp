// QMP over a non-blocking unix socket, every exchange bounded by one deadline.
#include "kestrin/qmp_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kestrin {
namespace {

constexpr size_t kMaxMessageBytes = 1 << 20;  // far above any answer this driver asks for

// Milliseconds of the monotonic clock; the socket's deadlines are real time.
long long MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds left until the deadline, never below 0.
int RemainingMs(long long deadline_ms) {
  long long left = deadline_ms - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline has passed.
void WaitFor(int fd, short events, long long deadline_ms) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, RemainingMs(deadline_ms)) < 0 && errno == EINTR) {
  }
}

// The id of an answer, 0 when it has none that this client could have given.
uint64_t IdOf(const nlohmann::json& message) {
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) {
    return 0;
  }
  return message["id"].get<uint64_t>();
}

}  // namespace

QmpClient::QmpClient(int timeout_ms) : timeout_ms_(timeout_ms) {}

QmpClient::~QmpClient() { Close(); }

// Forgets the connection and everything received on it.
void QmpClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  greeted_ = false;
  ready_ = false;
  pending_.clear();
  posted_id_ = 0;
  posted_answer_ = nullptr;
}

// Closes the connection after a failure and gives what went wrong in *why.
bool QmpClient::Fail(const std::string& what, std::string* why) {
  Close();
  *why = what;
  return false;
}

// The words of a request that ran out of time.
std::string QmpClient::TimeoutText() const {
  return "QEMU did not answer within " + std::to_string(timeout_ms_) + " ms";
}

bool QmpClient::Connect(const std::string& path, std::string* why) {
  if (!BeginConnect(path, why)) return false;
  while (!ready_) {
    WaitFor(fd_, POLLIN, handshake_deadline_ms_);
    if (!Poll(why)) return false;
  }
  return true;
}

bool QmpClient::BeginConnect(const std::string& path, std::string* why) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    return Fail("the socket path is empty or longer than " +
                    std::to_string(sizeof(address.sun_path) - 1) + " bytes",
                why);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Fail(std::string("cannot make a socket: ") + std::strerror(errno), why);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno == EAGAIN) return Fail("the socket accepts no more connections", why);
    return Fail(std::string("cannot connect: ") + std::strerror(errno), why);
  }
  handshake_deadline_ms_ = MonotonicMs() + timeout_ms_;
  return true;
}

bool QmpClient::Poll(std::string* why) {
  if (fd_ < 0) {
    *why = "not connected to QEMU";
    return false;
  }
  if (!ReadAvailable(why)) return false;
  if (!greeted_) {
    nlohmann::json greeting;
    if (NextMessage(&greeting)) {
      if (!greeting.is_object() || !greeting.contains("QMP")) {
        return Fail("the socket does not speak QMP", why);
      }
      greeted_ = true;
      if (!SendCommand("qmp_capabilities", nullptr, handshake_deadline_ms_, &handshake_id_, why)) {
        return false;
      }
    }
  }
  nlohmann::json answer;
  bool found = false;
  if (!TakeMessages(ready_ ? 0 : handshake_id_, &answer, &found, why)) return false;
  if (found) {
    if (!answer.contains("return")) return Fail("QEMU refused to enter command mode", why);
    ready_ = true;
  }
  long long now_ms = MonotonicMs();
  if (!ready_ && now_ms >= handshake_deadline_ms_) {
    return Fail(TimeoutText() + " (a QMP socket serves one client at a time: is another connected?)",
                why);
  }
  if (posted_id_ != 0 && posted_answer_.is_null() && now_ms >= posted_deadline_ms_) {
    return Fail(TimeoutText(), why);
  }
  return true;
}

bool QmpClient::Execute(const std::string& command, const nlohmann::json& arguments,
                        nlohmann::json* result, std::string* why) {
  return Exchange(command, arguments, -1, result, why);
}

bool QmpClient::ExecuteWithFd(const std::string& command, const nlohmann::json& arguments, int fd,
                              nlohmann::json* result, std::string* why) {
  return Exchange(command, arguments, fd, result, why);
}

// Sends a command, with the open file fd unless it is -1, and waits for its answer.
bool QmpClient::Exchange(const std::string& command, const nlohmann::json& arguments, int fd,
                         nlohmann::json* result, std::string* why) {
  if (!ready()) {
    *why = "not connected to QEMU";
    return false;
  }
  long long deadline_ms = MonotonicMs() + timeout_ms_;
  uint64_t id = 0;
  nlohmann::json answer;
  return SendCommand(command, arguments, deadline_ms, &id, why, fd) &&
         Receive(id, &answer, deadline_ms, why) && Result(command, answer, result, why);
}

bool QmpClient::HumanCommand(const std::string& command_line, std::string* output,
                             std::string* why, int cpu_index) {
  nlohmann::json result;
  nlohmann::json arguments = {{"command-line", command_line}};
  if (cpu_index >= 0) arguments["cpu-index"] = cpu_index;
  if (!Execute("human-monitor-command", arguments, &result, why)) {
    return false;
  }
  if (!result.is_string()) return Fail("QEMU's monitor answer is not text", why);
  *output = result.get<std::string>();
  return true;
}

bool QmpClient::Post(const std::string& command, const nlohmann::json& arguments,
                     std::string* why) {
  if (!ready()) {
    *why = "not connected to QEMU";
    return false;
  }
  if (posted_id_ != 0) {
    *why = "the command " + posted_command_ + " still waits for its answer";
    return false;
  }
  posted_deadline_ms_ = MonotonicMs() + timeout_ms_;
  uint64_t id = 0;
  if (!SendCommand(command, arguments, posted_deadline_ms_, &id, why)) return false;
  posted_id_ = id;
  posted_command_ = command;
  return true;
}

QmpClient::Posted QmpClient::TakePosted(nlohmann::json* result, std::string* why) {
  if (posted_id_ == 0) return Posted::kNone;
  if (posted_answer_.is_null()) return Posted::kWaiting;
  nlohmann::json answer = std::move(posted_answer_);
  posted_answer_ = nullptr;
  posted_id_ = 0;
  return Result(posted_command_, answer, result, why) ? Posted::kReturned : Posted::kFailed;
}

pid_t QmpClient::PeerPid() const {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
  return peer.pid;
}

// Sends a command with the next id, which it gives in *id, within the deadline, with the
// open file fd unless it is -1.
bool QmpClient::SendCommand(const std::string& command, const nlohmann::json& arguments,
                            long long deadline_ms, uint64_t* id, std::string* why, int fd) {
  *id = ++last_id_;
  nlohmann::json request = {{"execute", command}, {"id", *id}};
  if (!arguments.is_null()) request["arguments"] = arguments;
  return Send(request, deadline_ms, why, fd);
}

// Sends one message followed by a newline, within the deadline; its first bytes carry the
// open file fd unless it is -1.
bool QmpClient::Send(const nlohmann::json& message, long long deadline_ms, std::string* why,
                     int fd) {
  std::string text = message.dump() + "\n";
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = SendSome(text, sent, sent == 0 ? fd : -1);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      return Fail(std::string("lost the connection to QEMU: ") + std::strerror(errno), why);
    }
    if (RemainingMs(deadline_ms) == 0) return Fail(TimeoutText(), why);
    WaitFor(fd_, POLLOUT, deadline_ms);
  }
  return true;
}

// Sends what is left of text from sent on, the open file fd with it unless it is -1; what
// send gives.
ssize_t QmpClient::SendSome(const std::string& text, size_t sent, int fd) {
  if (fd < 0) return send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
  iovec bytes{const_cast<char*>(text.data() + sent), text.size() - sent};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
  return sendmsg(fd_, &message, MSG_NOSIGNAL);
}

// Receives the answer with the given id, within the deadline.
bool QmpClient::Receive(uint64_t id, nlohmann::json* answer, long long deadline_ms,
                        std::string* why) {
  for (;;) {
    bool found = false;
    if (!TakeMessages(id, answer, &found, why)) return false;
    if (found) return true;
    if (RemainingMs(deadline_ms) == 0) return Fail(TimeoutText(), why);
    WaitFor(fd_, POLLIN, deadline_ms);
    if (!ReadAvailable(why)) return false;
  }
}

// Takes in the complete messages received: the posted command's first answer is kept for
// TakePosted, the answer with the id wanted (0: none) ends the taking in *answer with
// *found set, and every other message is dropped. False, and closed, when a message is
// not JSON.
bool QmpClient::TakeMessages(uint64_t wanted, nlohmann::json* answer, bool* found,
                             std::string* why) {
  nlohmann::json message;
  while (NextMessage(&message)) {
    if (message.is_discarded()) return Fail("the socket does not speak QMP", why);
    uint64_t id = IdOf(message);
    if (id == 0) continue;
    if (id == posted_id_ && posted_answer_.is_null()) {
      posted_answer_ = std::move(message);
    } else if (id == wanted) {
      *answer = std::move(message);
      *found = true;
      return true;
    }
  }
  return true;
}

// The outcome of a command from its answer: its "return" value in *result, or QEMU's
// error in *why; an answer that is neither also closes the connection.
bool QmpClient::Result(const std::string& command, const nlohmann::json& answer,
                       nlohmann::json* result, std::string* why) {
  if (answer.contains("return")) {
    *result = answer["return"];
    return true;
  }
  if (answer.contains("error")) {
    const nlohmann::json& error = answer["error"];
    *why = command + ": " +
           (error.is_object() && error.contains("desc") && error["desc"].is_string()
                ? error["desc"].get<std::string>()
                : std::string("QEMU reported an error"));
    return false;
  }
  return Fail("QEMU's answer to " + command + " is not QMP", why);
}

// Appends what the socket holds now to the received bytes; false, and closed, when the
// connection has ended (once the complete messages before the end are taken) or a peer
// sends more than any QMP message would be.
bool QmpClient::ReadAvailable(std::string* why) {
  for (;;) {
    char buffer[16384];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return Fail(std::string("lost the connection to QEMU: ") + std::strerror(errno), why);
    if (n == 0 && pending_.find('\n') != std::string::npos) break;  // messages first
    if (n == 0) return Fail("QEMU closed the connection", why);
    pending_.append(buffer, static_cast<size_t>(n));
  }
  if (pending_.size() > kMaxMessageBytes) return Fail("the socket does not speak QMP", why);
  return true;
}

// Takes the next complete line that is not an event as a message; a line that is not
// JSON comes back discarded. False when no complete line is waiting.
bool QmpClient::NextMessage(nlohmann::json* message) {
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    *message = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
    pending_.erase(0, end + 1);
    if (!message->is_object() || !message->contains("event")) return true;
  }
  return false;
}

}  // namespace kestrin
