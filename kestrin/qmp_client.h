// A client of QEMU's machine protocol (QMP) on a unix socket.
//
// Every exchange (the greeting, each command and its answer) must finish within the
// client's timeout; one that does not fails, and the connection is closed, so a QEMU that
// stops answering costs the caller at most one timeout per request. Asynchronous events
// that arrive between answers are skipped. Failures come back as one plain line in *why.
#ifndef QUANDREL_KESTRIN_QMP_CLIENT_H
#define QUANDREL_KESTRIN_QMP_CLIENT_H

#include <nlohmann/json.hpp>

#include <string>

namespace kestrin {

class QmpClient {
 public:
  explicit QmpClient(int timeout_ms = 500);
  ~QmpClient();
  QmpClient(const QmpClient&) = delete;
  QmpClient& operator=(const QmpClient&) = delete;

  // Connects to the socket at path, checks QEMU's greeting and enters command mode.
  // An earlier connection is closed first.
  bool Connect(const std::string& path, std::string* why);

  // Closes the connection, if any.
  void Close();

  // True between a successful Connect and the next failure or Close.
  bool connected() const { return fd_ >= 0; }

  // Takes in, without waiting, what QEMU sent unasked (events, which are dropped) and
  // notices a QEMU that has gone: false, and closed, when the connection has ended.
  bool Poll();

  // Runs a QMP command; arguments may be null for none. On success *result holds the
  // command's "return" value; a QEMU error answer fails with its description in *why
  // and leaves the connection open.
  bool Execute(const std::string& command, const nlohmann::json& arguments,
               nlohmann::json* result, std::string* why);

  // Runs a line of QEMU's human monitor ("info registers") and gives back its text.
  bool HumanCommand(const std::string& command_line, std::string* output, std::string* why);

 private:
  // Sends one message followed by a newline, within the deadline.
  bool Send(const nlohmann::json& message, long long deadline_ms, std::string* why);
  // Receives the next message that is not an event, within the deadline.
  bool Receive(nlohmann::json* message, long long deadline_ms, std::string* why);
  // Closes the connection after a failure and gives what went wrong in *why.
  bool Fail(const std::string& what, std::string* why);

  int timeout_ms_;
  int fd_ = -1;
  std::string pending_;  // received bytes not yet taken as a message
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QMP_CLIENT_H
