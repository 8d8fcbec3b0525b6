// QMP over a non-blocking unix socket, every exchange bounded by one deadline.
#include "kestrin/qmp_client.h"

#include <poll.h>
#include <sys/socket.h>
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

}  // namespace

QmpClient::QmpClient(int timeout_ms) : timeout_ms_(timeout_ms) {}

QmpClient::~QmpClient() { Close(); }

void QmpClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool QmpClient::Fail(const std::string& what, std::string* why) {
  Close();
  *why = what;
  return false;
}

bool QmpClient::Connect(const std::string& path, std::string* why) {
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
  long long deadline_ms = MonotonicMs() + timeout_ms_;
  nlohmann::json greeting;
  if (!Receive(&greeting, deadline_ms, why)) return false;
  if (!greeting.is_object() || !greeting.contains("QMP")) {
    return Fail("the socket does not speak QMP", why);
  }
  nlohmann::json ignored;
  deadline_ms = MonotonicMs() + timeout_ms_;
  nlohmann::json request = {{"execute", "qmp_capabilities"}};
  if (!Send(request, deadline_ms, why) || !Receive(&ignored, deadline_ms, why)) return false;
  if (!ignored.is_object() || !ignored.contains("return")) {
    return Fail("QEMU refused to enter command mode", why);
  }
  return true;
}

bool QmpClient::Poll() {
  while (fd_ >= 0) {
    char buffer[16384];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      Close();
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  size_t end = pending_.rfind('\n');
  if (end != std::string::npos) pending_.erase(0, end + 1);
  if (pending_.size() > kMaxMessageBytes) Close();
  return fd_ >= 0;
}

bool QmpClient::Execute(const std::string& command, const nlohmann::json& arguments,
                        nlohmann::json* result, std::string* why) {
  if (fd_ < 0) {
    *why = "not connected to QEMU";
    return false;
  }
  nlohmann::json request = {{"execute", command}};
  if (!arguments.is_null()) request["arguments"] = arguments;
  long long deadline_ms = MonotonicMs() + timeout_ms_;
  nlohmann::json answer;
  if (!Send(request, deadline_ms, why) || !Receive(&answer, deadline_ms, why)) return false;
  if (answer.is_object() && answer.contains("return")) {
    *result = answer["return"];
    return true;
  }
  if (answer.is_object() && answer.contains("error")) {
    const nlohmann::json& error = answer["error"];
    *why = command + ": " +
           (error.is_object() && error.contains("desc") && error["desc"].is_string()
                ? error["desc"].get<std::string>()
                : std::string("QEMU reported an error"));
    return false;
  }
  return Fail("QEMU's answer to " + command + " is not QMP", why);
}

bool QmpClient::HumanCommand(const std::string& command_line, std::string* output,
                             std::string* why) {
  nlohmann::json result;
  if (!Execute("human-monitor-command", {{"command-line", command_line}}, &result, why)) {
    return false;
  }
  if (!result.is_string()) return Fail("QEMU's monitor answer is not text", why);
  *output = result.get<std::string>();
  return true;
}

bool QmpClient::Send(const nlohmann::json& message, long long deadline_ms, std::string* why) {
  std::string text = message.dump() + "\n";
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      return Fail(std::string("lost the connection to QEMU: ") + std::strerror(errno), why);
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(deadline_ms)) <= 0) {
      return Fail("QEMU did not answer within " + std::to_string(timeout_ms_) + " ms", why);
    }
  }
  return true;
}

bool QmpClient::Receive(nlohmann::json* message, long long deadline_ms, std::string* why) {
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      *message = nlohmann::json::parse(line, nullptr, false);
      if (message->is_discarded()) return Fail("the socket does not speak QMP", why);
      if (message->is_object() && message->contains("event")) continue;
      return true;
    }
    if (pending_.size() > kMaxMessageBytes) return Fail("the socket does not speak QMP", why);
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(std::string("lost the connection to QEMU: ") + std::strerror(errno), why);
    if (ready == 0) {
      return Fail("QEMU did not answer within " + std::to_string(timeout_ms_) + " ms", why);
    }
    char buffer[16384];
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Fail("QEMU closed the connection", why);
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace kestrin
