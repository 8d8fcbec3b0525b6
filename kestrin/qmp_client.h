// A client of QEMU's machine protocol (QMP) on a unix socket.
//
// Every command carries an id, and its answer is the message with that id: events, and
// answers with another id or none (a peer's duplicate, or one given up on), are dropped.
// Every exchange (the greeting with the entry into command mode, each command and its
// answer) must finish within the client's timeout; one that does not fails, and the
// connection is closed, so a QEMU that stops answering costs the caller at most one
// timeout per request. A connection can also be made without waiting at all: BeginConnect
// starts it and Poll finishes it as QEMU's answers arrive. In the same way one command at
// a time can be posted: Post sends it, Poll takes its answer in as it arrives, and
// TakePosted gives it. Failures come back as one plain line in *why.
#ifndef QUANDREL_KESTRIN_QMP_CLIENT_H
#define QUANDREL_KESTRIN_QMP_CLIENT_H

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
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
  // the posted command's answer, events. False, and closed, when the connection has
  // ended, a connection being made failed or ran out of time, or the posted command was
  // not answered within the timeout.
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

  // Runs a QMP command as Execute does, passing QEMU the open file fd with it (SCM_RIGHTS
  // on the socket, as QMP's getfd takes it); fd stays open here.
  bool ExecuteWithFd(const std::string& command, const nlohmann::json& arguments, int fd,
                     nlohmann::json* result, std::string* why);

  // Runs a line of QEMU's human monitor ("info registers") and gives back its text; with
  // cpu_index 0 or more, with that CPU as the monitor's current one.
  bool HumanCommand(const std::string& command_line, std::string* output, std::string* why,
                    int cpu_index = -1);

  // Sends a QMP command without waiting for its answer (see TakePosted). False when the
  // connection is not ready or a posted command still waits; false and closed when the
  // command cannot be sent within the timeout.
  bool Post(const std::string& command, const nlohmann::json& arguments, std::string* why);

  // What has become of the posted command.
  enum class Posted { kNone, kWaiting, kReturned, kFailed };
  // kNone when no command is posted, kWaiting until its answer is in (Poll or an Execute
  // meanwhile takes it in); then, once, kReturned with its "return" value in *result, or
  // kFailed with QEMU's error in *why (the connection stays open; an answer that is not
  // QMP also closes it).
  Posted TakePosted(nlohmann::json* result, std::string* why);

  // The process at the other end of the connection, as the system names it here: 0 when
  // there is none or it runs where this process cannot see it (another PID namespace).
  pid_t PeerPid() const;

 private:
  bool Exchange(const std::string& command, const nlohmann::json& arguments, int fd,
                nlohmann::json* result, std::string* why);
  bool SendCommand(const std::string& command, const nlohmann::json& arguments,
                   long long deadline_ms, uint64_t* id, std::string* why, int fd = -1);
  bool Send(const nlohmann::json& message, long long deadline_ms, std::string* why, int fd);
  ssize_t SendSome(const std::string& text, size_t sent, int fd);
  bool Receive(uint64_t id, nlohmann::json* answer, long long deadline_ms, std::string* why);
  bool TakeMessages(uint64_t wanted, nlohmann::json* answer, bool* found, std::string* why);
  bool ReadAvailable(std::string* why);
  bool NextMessage(nlohmann::json* message);
  bool Result(const std::string& command, const nlohmann::json& answer, nlohmann::json* result,
              std::string* why);
  bool Fail(const std::string& what, std::string* why);
  std::string TimeoutText() const;

  int timeout_ms_;
  int fd_ = -1;
  uint64_t last_id_ = 0;  // the id of the last command sent; ids start at 1
  bool greeted_ = false;  // the greeting has come and command mode was asked for
  bool ready_ = false;    // command mode was granted
  uint64_t handshake_id_ = 0;  // the id of the request for command mode
  long long handshake_deadline_ms_ = 0;
  std::string pending_;   // received bytes not yet taken as a message
  // The posted command: its id (0 for none), its name, its deadline, and its answer
  // (null until it is in).
  uint64_t posted_id_ = 0;
  std::string posted_command_;
  long long posted_deadline_ms_ = 0;
  nlohmann::json posted_answer_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QMP_CLIENT_H
