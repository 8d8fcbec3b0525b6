// Stand-ins for QEMU: the far end of a QMP socket, for the protocol's error paths (a unix
// socket whose accepted connections are served one after another by a script), a fake
// QEMU that serves them as QEMU would, and its guest's RAM file; with the tests' private
// directories.
#ifndef QUANDREL_TESTS_QEMU_FAKE_PEER_H
#define QUANDREL_TESTS_QEMU_FAKE_PEER_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qemu_test {

// A private directory under /dev/shm (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FakePeer {
 public:
  // What the peer does with an accepted connection: gets the connected descriptor and
  // returns when done; the connection is closed afterwards and the next one accepted.
  // Runs on the peer's thread.
  using Script = std::function<void(int fd)>;

  // Listens at path, or in a private directory of its own when path is empty.
  explicit FakePeer(Script script, const std::string& path = "");
  ~FakePeer();  // closes everything, removes the socket and waits for the script to see it
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  const std::string& path() const { return path_; }

  // Scripts: stay silent until the client goes away; write a text; a QMP peer that
  // greets, enters command mode, and answers each later request with the given lines
  // (see Reply).
  static Script Silent();
  static Script Write(std::string text);
  static Script Qmp(std::function<std::string(const std::string& request)> answer);

 private:
  TempDir dir_;  // the socket's directory, unless it was given
  std::string path_;
  int listener_ = -1;
  std::mutex mutex_;        // guards connection_ and stopping_
  int connection_ = -1;     // shut down on destruction, so a waiting script ends
  bool stopping_ = false;
  std::thread thread_;
};

// The answer line to a request: an object of the given members ("\"return\": {}") and the
// request's id, as QEMU answers.
std::string Reply(const std::string& request, const std::string& members);

// The requests that a QEMU was sent, in order; added to from a peer's thread.
class QmpLog {
 public:
  // Adds the text of a request.
  void Add(const std::string& request);
  // The requests so far.
  std::vector<nlohmann::json> Requests() const;
  // The spans [begin, end) that the pmemsave requests so far asked for.
  std::vector<std::pair<uint64_t, uint64_t>> Fetched() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// What a fake QEMU answers about its guest: the machine's memory backend (empty for none)
// and its type, share and mem-path; the guest's RAM size in query-memory-size-summary;
// the members of the answer to each pmemsave ("" for no answer), made by a call that may
// also act on the request (by default an empty return at once, no file written); the
// lines of "info mtree -f" as they are when asked (by default FakeMemoryMap of the RAM
// size and the backend; "" for an error), the text of "info registers" and of any
// "gva2gpa" (by default an error); and a log of every request after the greeting (none by
// default).
struct FakeGuest {
  std::string backend = "/objects/ram0";
  std::string type = "memory-backend-file";
  std::string share = "true";
  std::string mem_path;
  uint64_t ram_bytes = 0;
  std::function<std::string(const nlohmann::json& request)> pmemsave;
  std::function<std::string()> mtree;
  std::string registers;
  std::string gva2gpa;
  QmpLog* log = nullptr;
};

// The flat view of AS "memory" in the form QEMU 7.2 prints it for a pc guest of ram_bytes
// (at least 1 MB, at most 3 GB) with a VGA card once its firmware has run: the RAM of the
// region named region but for the device window, which is the card's, and the I/O APIC and
// the BIOS at the top of 4 GB.
std::string FakeMemoryMap(uint64_t ram_bytes, const std::string& region = "ram0");

// The answer of QEMU's human monitor to "info mtree -f" of a map: its lines as QEMU sends
// them, each ending in "\r\n".
std::string MonitorText(const std::string& lines);

// The byte at address in a fake QEMU's copy number `copy` (counted from 1) of its guest's
// memory: a pattern of the address that moves on with each copy.
uint8_t CopyByte(uint64_t address, int copy);

// Writes the part that a pmemsave request asks for, as copy number `copy` holds it, to the
// file the request names.
void WriteCopy(const nlohmann::json& request, int copy);

// A QMP peer that answers as QEMU with the guest would; any other request gets an error.
FakePeer::Script FakeQemu(FakeGuest guest);

// A peer that relays each connection to the QMP socket at qemu_socket and back, adding each
// line the client sends to log: a recorder between a client and a real QEMU.
FakePeer::Script RelayTo(const std::string& qemu_socket, QmpLog* log);

// A guest RAM file of a given size in a private directory, mapped shared by this process
// while it lives, as QEMU maps its guest's RAM (the fake peers run in this process).
class FakeRamFile {
 public:
  explicit FakeRamFile(uint64_t bytes);
  ~FakeRamFile();
  FakeRamFile(const FakeRamFile&) = delete;
  FakeRamFile& operator=(const FakeRamFile&) = delete;

  const std::string& path() const { return path_; }
  // The file's bytes, mapped shared: what the test writes there is the guest's RAM.
  uint8_t* bytes() const { return static_cast<uint8_t*>(mapping_); }

 private:
  TempDir dir_;
  std::string path_;
  void* mapping_ = nullptr;
  uint64_t bytes_ = 0;
};

// The marker a test writes into a guest's RAM at a file offset: "QUANDREL" and the
// offset's eight bytes.
std::vector<uint8_t> RamMarker(uint64_t offset);

// Writes RamMarker(offset) at offset of ram, the bytes of a guest's RAM file.
void WriteRamMarker(uint8_t* ram, uint64_t offset);

// Reads one line (without its newline) from fd, or returns false when the client goes away.
bool ReadLine(int fd, std::string* line);

// Writes all of text to fd.
void WriteAll(int fd, const std::string& text);

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_FAKE_PEER_H
