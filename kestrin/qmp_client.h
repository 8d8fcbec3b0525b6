// A client of QEMU's machine protocol (QMP) on a unix socket.
//
// Every exchange (the greeting with the entry into command mode, each command and its
// answer) must finish within the client's timeout; one that does not fails, and the
// connection is closed, so a QEMU that stops answering costs the caller at most one
// timeout per request. A connection can also be made without waiting at all: BeginConnect
// starts it and Poll finishes it as QEMU's answers arrive. Asynchronous events that
// arrive between answers are dropped. Failures come back as one plain line in *why.
#ifndef QUANDREL_KESTRIN_QMP_CLIENT_H
#define QUANDREL_KESTRIN_QMP_CLIENT_H

#include <nlohmann/json.hpp>

#include <string>

namespace kestrin {

class QmpClient {
 public:
  // An unconnected client whose every exchange must finish within timeout_ms.
  explicit QmpClient(int timeout_ms = 500);
  ~QmpClient();
  QmpClient(const QmpClient&) = delete;
  QmpClient& operator=(const QmpClient&) = delete;

  // Connects to the socket at path, checks QEMU's greeting and enters command mode,
  // waiting at most the timeout. An earlier connection is closed first.
  bool Connect(const std::string& path, std::string* why);

  // Starts a connection to the socket at path without waiting for QEMU; Poll goes on with
  // it. False when the socket refuses at once. An earlier connection is closed first.
  bool BeginConnect(const std::string& path, std::string* why);

  // Takes in, without waiting, what QEMU has sent: the steps of a connection being made,
  // or events between requests. False, and closed, when the connection has ended or a
  // connection being made failed or ran out of time.
  bool Poll(std::string* why);

  // Closes the connection, if any.
  void Close();

  // True from BeginConnect (or Connect) until the connection is closed.
  bool open() const { return fd_ >= 0; }
  // True when the connection is in command mode, ready for requests.
  bool ready() const { return fd_ >= 0 && ready_; }

  // Runs a QMP command; arguments may be null for none. On success *result holds the
  // command's "return" value; a QEMU error answer fails with its description in *why
  // and leaves the connection open.
  bool Execute(const std::string& command, const nlohmann::json& arguments,
               nlohmann::json* result, std::string* why);

  // Runs a line of QEMU's human monitor ("info registers") and gives back its text.
  bool HumanCommand(const std::string& command_line, std::string* output, std::string* why);

 private:
  bool Send(const nlohmann::json& message, long long deadline_ms, std::string* why);
  bool Receive(nlohmann::json* message, long long deadline_ms, std::string* why);
  bool ReadAvailable(std::string* why);
  bool NextMessage(nlohmann::json* message);
  bool Fail(const std::string& what, std::string* why);
  std::string TimeoutText() const;

  int timeout_ms_;
  int fd_ = -1;
  bool greeted_ = false;  // the greeting has come and command mode was asked for
  bool ready_ = false;    // command mode was granted
  long long handshake_deadline_ms_ = 0;
  std::string pending_;   // received bytes not yet taken as a message
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QMP_CLIENT_H
