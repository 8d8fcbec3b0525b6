// A stand-in for the far end of a QMP socket, for the protocol's error paths: a unix
// socket in a private directory whose one accepted connection is served by a script.
#ifndef QUANDREL_TESTS_QEMU_FAKE_PEER_H
#define QUANDREL_TESTS_QEMU_FAKE_PEER_H

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qemu_test {

class FakePeer {
 public:
  // What the peer does with an accepted connection: gets the connected descriptor and
  // returns when done; the connection is closed afterwards. Runs on the peer's thread.
  using Script = std::function<void(int fd)>;

  explicit FakePeer(Script script);
  ~FakePeer();  // closes everything and waits for the script to see it
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  const std::string& path() const { return path_; }

  // Scripts: stay silent until the client goes away; write a text; a QMP peer that
  // greets, enters command mode, and answers each later request with the given lines.
  static Script Silent();
  static Script Write(std::string text);
  static Script Qmp(std::function<std::string(const std::string& request)> answer);

 private:
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::mutex mutex_;        // guards connection_ and stopping_
  int connection_ = -1;     // shut down on destruction, so a waiting script ends
  bool stopping_ = false;
  std::thread thread_;
};

// Reads one line (without its newline) from fd, or returns false when the client goes away.
bool ReadLine(int fd, std::string* line);

// Writes all of text to fd.
void WriteAll(int fd, const std::string& text);

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_FAKE_PEER_H
