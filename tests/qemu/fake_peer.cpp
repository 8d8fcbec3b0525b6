// The fake QMP peer: one listening unix socket, its connections served in turn; the fake
// QEMU's answers, its guest's RAM file, and the private directories.
#include "fake_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qemu_test {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so after the call pattern holds the name of the
  // directory it made, which only its owner can enter.
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/quandrel-test-XXXXXX"
                                                                   : "/tmp/quandrel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// An empty path puts the socket in dir_, so dir_ must be constructed before path_. The socket is
// bound and listening before the thread starts, so a client can connect as soon as the constructor
// returns; it waits in the backlog until accept4 takes it.
FakePeer::FakePeer(Script script, const std::string& path)
    : path_(path.empty() ? dir_.path() + "/qmp.sock" : path) {
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 4) != 0) {
    std::abort();
  }
  thread_ = std::thread([this, script] {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      {
        // Testing stopping_ and publishing connection_ under one lock leaves the destructor no
        // gap: either it finds the connection and shuts it down, or this thread sees stopping_ and
        // never starts the script.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
          close(fd);
          return;
        }
        connection_ = fd;
      }
      script(fd);
      // The close and the reset to -1 share the lock, so the destructor can't call shutdown on a
      // descriptor number that has been closed and given to something else.
      std::lock_guard<std::mutex> lock(mutex_);
      close(fd);
      connection_ = -1;
    }
  });
}

FakePeer::~FakePeer() {
  {
    // The shutdowns wake the thread from a blocking accept4 or from a script's read, which then
    // sees end of file. The lock must be released before the join, since the thread takes it on
    // its way out, and listener_ is closed only once the thread no longer uses it.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
  }
  thread_.join();
  close(listener_);
  unlink(path_.c_str());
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
    // Returning would make the peer close the connection, so the script goes on reading until the
    // client hangs up or the peer is destroyed.
    Silent()(fd);
  };
}

// Sends the greeting, then accepts the first request, whatever it is, with an empty return, as
// QMP's capabilities negotiation expects. That request never reaches answer; each later line does,
// and an empty answer sends nothing, which leaves the client waiting.
FakePeer::Script FakePeer::Qmp(std::function<std::string(const std::string&)> answer) {
  return [answer](int fd) {
    WriteAll(fd, R"({"QMP": {"version": {"qemu": {"micro": 0, "minor": 2, "major": 7}}, "capabilities": []}})"
                 "\r\n");
    std::string request;
    if (!ReadLine(fd, &request)) return;
    WriteAll(fd, Reply(request, "\"return\": {}"));
    while (ReadLine(fd, &request)) WriteAll(fd, answer(request));
  };
}

// Copies the request's id, of whatever JSON type, into the reply: a request with id 7 and the
// members "return": {} give {"return": {}, "id": 7}. Text that doesn't parse yields a discarded
// value instead of an exception, and so a reply without an id.
std::string Reply(const std::string& request, const std::string& members) {
  nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
  bool has_id = parsed.is_object() && parsed.contains("id");
  std::string id = has_id ? ", \"id\": " + parsed["id"].dump() : "";
  return "{" + members + id + "}\r\n";
}

void QmpLog::Add(const std::string& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
}

std::vector<nlohmann::json> QmpLog::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<nlohmann::json> requests;
  for (const std::string& text : requests_) {
    requests.push_back(nlohmann::json::parse(text, nullptr, false));
  }
  return requests;
}

// Spans are half-open: val 0x1000 with size 0x200 gives 0x1000 to 0x1200. Requests() takes the
// mutex itself, so it must not be held here.
std::vector<std::pair<uint64_t, uint64_t>> QmpLog::Fetched() const {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const nlohmann::json& request : Requests()) {
    if (request.value("execute", "") != "pmemsave") continue;
    const uint64_t begin = request["arguments"]["val"];
    spans.emplace_back(begin, begin + request["arguments"]["size"].get<uint64_t>());
  }
  return spans;
}

namespace {

// One range line of a flat view as QEMU prints it.
std::string RangeLine(uint64_t begin, uint64_t last, const char* kind, const std::string& name,
                      uint64_t offset) {
  // The range's last address is inclusive, and an offset of zero is left out.
  char line[160];
  std::snprintf(line, sizeof line, "  %016llx-%016llx (prio 0, %s): %s",
                static_cast<unsigned long long>(begin), static_cast<unsigned long long>(last),
                kind, name.c_str());
  std::string text = line;
  if (offset != 0) {
    std::snprintf(line, sizeof line, " @%016llx", static_cast<unsigned long long>(offset));
    text += line;
  }
  return text + "\n";
}

// The fake QEMU's text for a line of its human monitor; empty for a line it refuses.
std::string MonitorAnswer(const FakeGuest& guest, const std::string& line) {
  if (line == "info mtree -f") return MonitorText(guest.mtree());
  if (line == "info registers") return guest.registers;
  if (line.rfind("gva2gpa ", 0) == 0) return guest.gva2gpa;
  return "";
}

}  // namespace

// The RAM lies on both sides of the hole at 0xA0000, and its upper part keeps offset 0xC0000, so
// offsets in the region equal physical addresses. ram_bytes must be above 0xC0000 and no higher
// than 0xFEC00000 for the ranges to stay ordered; 0x1000000 ends the RAM at 0xFFFFFF.
std::string FakeMemoryMap(uint64_t ram_bytes, const std::string& region) {
  return "FlatView #0\n"
         " AS \"memory\", root: system\n"
         " AS \"cpu-memory-0\", root: system\n"
         " Root memory region: system\n" +
         RangeLine(0, 0x9FFFF, "ram", region, 0) +
         RangeLine(0xA0000, 0xBFFFF, "i/o", "vga-lowmem", 0) +
         RangeLine(0xC0000, ram_bytes - 1, "ram", region, 0xC0000) +
         RangeLine(0xFEC00000, 0xFEC00FFF, "i/o", "ioapic", 0) +
         RangeLine(0xFFFC0000, 0xFFFFFFFF, "rom", "pc.bios", 0) + "\n";
}

std::string MonitorText(const std::string& lines) {
  std::string text;
  for (char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// The letters repeat every 26 addresses, and consecutive copies differ at every address: address
// 27 is 'b' in copy 0 and 'c' in copy 1.
uint8_t CopyByte(uint64_t address, int copy) {
  return static_cast<uint8_t>('a' + (address + copy) % 26);
}

void WriteCopy(const nlohmann::json& request, int copy) {
  const uint64_t begin = request["arguments"]["val"];
  const uint64_t size = request["arguments"]["size"];
  std::string bytes;
  for (uint64_t a = begin; a < begin + size; ++a) bytes += static_cast<char>(CopyByte(a, copy));
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the function returns.
  std::ofstream(request["arguments"]["filename"].get<std::string>(), std::ios::binary) << bytes;
}

FakePeer::Script FakeQemu(FakeGuest guest) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
  const std::string region = guest.backend.substr(guest.backend.rfind('/') + 1);
  if (!guest.mtree) {
    guest.mtree = [map = FakeMemoryMap(guest.ram_bytes, region)] { return map; };
  }
  return FakePeer::Qmp([guest](const std::string& text) -> std::string {
    if (guest.log) guest.log->Add(text);
    nlohmann::json request = nlohmann::json::parse(text);
    auto reply = [&](const nlohmann::json& value) {
      return Reply(text, "\"return\": " + value.dump());
    };
    const std::string command = request["execute"];
    // The JSON pointer lookups fall back to an empty string, so requests without these arguments
    // pass through the comparisons below.
    const std::string property = request.value("/arguments/property"_json_pointer, "");
    const std::string line = request.value("/arguments/command-line"_json_pointer, "");
    if (command == "qom-get" && property == "memory-backend") return reply(guest.backend);
    if (command == "qom-get" && property == "type") return reply(guest.type);
    if (command == "qom-get" && property == "share") {
      // share holds JSON text, so true is answered as a boolean and not as a string.
      return reply(nlohmann::json::parse(guest.share));
    }
    if (command == "qom-get" && property == "mem-path") return reply(guest.mem_path);
    if (command == "query-memory-size-summary") {
      return reply({{"base-memory", guest.ram_bytes}, {"plugged-memory", 0}});
    }
    if (command == "pmemsave") {
      // Without a handler the command succeeds but no file is written. A handler that returns
      // empty members suppresses the reply altogether.
      std::string members = guest.pmemsave ? guest.pmemsave(request) : "\"return\": {}";
      return members.empty() ? members : Reply(text, members);
    }
    const std::string monitor = MonitorAnswer(guest, line);
    if (command == "human-monitor-command" && !monitor.empty()) return reply(monitor);
    return Reply(text, "\"error\": {\"class\": \"GenericError\", \"desc\": \"no such property\"}");
  });
}

namespace {

// Connects to the unix socket at path; -1 when it cannot.
int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Passes bytes both ways between the client and the real socket until either side closes, logging
// only the client's lines. One thread does it all, so a request is in the log before its reply is
// relayed.
FakePeer::Script RelayTo(const std::string& qemu_socket, QmpLog* log) {
  return [qemu_socket, log](int client) {
    const int qemu = ConnectTo(qemu_socket);
    if (qemu < 0) return;
    std::string line;
    pollfd fds[2] = {{client, POLLIN, 0}, {qemu, POLLIN, 0}};
    char buffer[4096];
    for (bool open = true; open && poll(fds, 2, -1) > 0;) {
      for (int i = 0; i < 2 && open; ++i) {
        // Any event counts, a hang-up without data included: the read then returns 0 or fails, and
        // the relay ends.
        if (!fds[i].revents) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        open = n > 0;
        if (!open) break;
        WriteAll(fds[1 - i].fd, std::string(buffer, static_cast<size_t>(n)));
        // A read may end in the middle of a request, so line carries the unfinished part over to
        // the next one.
        for (ssize_t k = 0; i == 0 && k < n; ++k) {
          if (buffer[k] != '\n') {
            line += buffer[k];
          } else {
            log->Add(line);
            line.clear();
          }
        }
      }
    }
    close(qemu);
  };
}

FakeRamFile::FakeRamFile(uint64_t bytes) : path_(dir_.path() + "/ram"), bytes_(bytes) {
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
  // The shared mapping makes writes through it visible to whoever else opens the file, and it
  // outlives the descriptor closed next.
  mapping_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapping_ == MAP_FAILED) std::abort();
}

FakeRamFile::~FakeRamFile() { munmap(mapping_, bytes_); }

// Sixteen bytes: eight letters, then the offset in little-endian order, so 0x1234 is stored as 34
// 12 and six zeros.
std::vector<uint8_t> RamMarker(uint64_t offset) {
  std::vector<uint8_t> marker = {'Q', 'U', 'A', 'N', 'D', 'R', 'E', 'L'};
  for (int i = 0; i < 8; ++i) marker.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  return marker;
}

void WriteRamMarker(uint8_t* ram, uint64_t offset) {
  const std::vector<uint8_t> marker = RamMarker(offset);
  std::memcpy(ram + offset, marker.data(), marker.size());
}

// Reads one byte at a time so that nothing after the newline is consumed. A carriage return stays
// in the line; at end of file the result is false, even if part of a line was read.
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
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process. send may also take only part of the text, hence the loop.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace qemu_test
