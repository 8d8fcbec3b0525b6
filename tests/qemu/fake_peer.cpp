// The fake QMP peer: one listening unix socket, one served connection.
#include "fake_peer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qemu_test {

FakePeer::FakePeer(Script script) {
  char dir[] = "/tmp/quandrel-peer-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  dir_ = dir;
  path_ = dir_ + "/qmp.sock";
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 4) != 0) {
    std::abort();
  }
  thread_ = std::thread([this, script] {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      connection_ = fd;
    }
    script(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    close(fd);
    connection_ = -1;
  });
}

FakePeer::~FakePeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
  }
  thread_.join();
  close(listener_);
  unlink(path_.c_str());
  rmdir(dir_.c_str());
}

FakePeer::Script FakePeer::Silent() {
  return [](int fd) {
    char c;
    while (read(fd, &c, 1) > 0) {
    }
  };
}

FakePeer::Script FakePeer::Write(std::string text) {
  return [text](int fd) {
    WriteAll(fd, text);
    Silent()(fd);
  };
}

FakePeer::Script FakePeer::Qmp(std::function<std::string(const std::string&)> answer) {
  return [answer](int fd) {
    WriteAll(fd, R"({"QMP": {"version": {"qemu": {"micro": 0, "minor": 2, "major": 7}}, "capabilities": []}})"
                 "\r\n");
    std::string request;
    if (!ReadLine(fd, &request)) return;
    WriteAll(fd, "{\"return\": {}}\r\n");
    while (ReadLine(fd, &request)) WriteAll(fd, answer(request));
  };
}

bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line->push_back(c);
  }
  return false;
}

void WriteAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace qemu_test
