// Starting, watching and stopping the test guest's QEMU.
#include "guest_machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace qemu_test {
namespace {

// Sleeps a little while polling for a guest.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// True while a wait that began at start has lasted less than limit_s seconds.
bool WithinSeconds(std::chrono::steady_clock::time_point start, int limit_s) {
  return std::chrono::steady_clock::now() - start < std::chrono::seconds(limit_s);
}

// The text of a file, or an empty text.
std::string ReadText(const std::string& path) {
  // A file that cannot be opened puts nothing into text, so the result is empty and no error is
  // raised; the callers paste it into a message as it is.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A descriptor that is closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    // A negative number is what a failed open gave, so there is nothing to close; callers test
    // get() for that themselves.
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The reason a system call on path failed, from errno.
std::string Failed(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Copies the bytes [from, to) of in to the same offsets of out; false when a read or a
// write fails or the file ends early.
bool CopyRange(int in, int out, off_t from, off_t to) {
  std::vector<char> buffer(1 << 20);
  while (from < to) {
    // The last piece may be smaller than the 1 MB buffer, and reading a full buffer there would
    // run past to.
    size_t want = static_cast<size_t>(std::min<off_t>(to - from, buffer.size()));
    ssize_t got = pread(in, buffer.data(), want, from);
    // A read of 0 bytes means the file ended before to. A short read is fine, as the loop goes on
    // from where it stopped, but a short write counts as a failure.
    if (got <= 0 || pwrite(out, buffer.data(), got, from) != got) return false;
    from += got;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators hand over every byte as it is, where formatted extraction would skip
  // white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint64_t> RegisterFields(const std::string& registers, const std::string& name) {
  std::vector<uint64_t> fields;
  const std::string key = name + "=";
  size_t at = 0;
  while ((at = registers.find(key, at)) != std::string::npos) {
    // The name must start the text or follow white space: asked for "IP", the "IP=" inside "EIP="
    // has an E before it and is passed over.
    if (at == 0 || std::isspace(static_cast<unsigned char>(registers[at - 1]))) break;
    at += key.size();
  }
  if (at == std::string::npos) return fields;
  const size_t begin = at + key.size();
  // Only the rest of this line is looked at. With no newline after it, the count is merely too
  // large and substr stops at the end of the text.
  std::istringstream words(registers.substr(begin, registers.find('\n', begin) - begin));
  std::string word;
  // Stops at the first word that is not plain hexadecimal: "GDT=     00011000 0000001f" gives
  // {0x11000, 0x1f}, while "CR0=80000011 CR2=00000000" gives {0x80000011} for CR0, as
  // "CR2=00000000" ends the fields.
  while (words >> word && word.find('=') == std::string::npos &&
         word.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    fields.push_back(std::stoull(word, nullptr, 16));
  }
  return fields;
}

GuestMachine::GuestMachine(const std::string& dir, const GuestOptions& options) : dir_(dir) {
  // The guest boots a copy of its own, so what it writes to its disk never reaches options.image.
  // A failed copy throws here, before any process exists.
  std::filesystem::copy_file(options.image, dir_ + "/guest.img",
                             std::filesystem::copy_options::overwrite_existing);
  // The RAM backend's size and -m both come from options.ram, as QEMU wants them equal. With
  // wait=off QEMU starts without waiting for a client on either socket.
  std::vector<std::string> args = {
      QUANDREL_QEMU, "-accel", "tcg", "-display", "none", "-nodefaults", "-no-reboot",
      "-device", "VGA", "-m", options.ram,
      "-object", "memory-backend-file,id=ram0,size=" + options.ram + ",mem-path=" + ram_path() +
                     (options.share_ram ? ",share=on" : ",share=off"),
      "-machine", options.machine + ",memory-backend=ram0",
      "-drive", "file=" + dir_ + "/guest.img,format=raw,if=ide",
      "-qmp", "unix:" + driver_socket() + ",server=on,wait=off",
      "-qmp", "unix:" + dir_ + "/test.sock,server=on,wait=off"};
  if (options.stopped) args.push_back("-S");
  if (options.cpus != 1) args.insert(args.end(), {"-smp", std::to_string(options.cpus)});
  if (!options.cpu.empty()) args.insert(args.end(), {"-cpu", options.cpu});
  // These pointers lead into the strings of args, so args must not change from here on. They and
  // the log's path are made before the fork, which leaves the child little to do before execv.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string log = dir_ + "/qemu.log";
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The death signal covers only a parent that ends after this call. One that ended earlier
    // shows as a changed parent process ID, so the child leaves by itself. The setting lasts
    // through execv.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    // Standard error joins standard output in qemu.log, the text that the failure messages quote.
    if (out) dup2(fileno(out), 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and unflushed output that the
    // child inherited from the test.
    _exit(127);
  }
}

GuestMachine::~GuestMachine() { Kill(); }

void GuestMachine::Kill() {
  monitor_.Close();
  // Covers a failed fork and a QEMU already reaped. Without it, kill with -1 would signal every
  // process that the test may signal.
  if (pid_ <= 0) return;
  // SIGKILL also ends a process that Freeze has stopped, so the wait below returns without a Thaw.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool GuestMachine::WaitReady(std::string* why) {
  // Each stage has its own 20 seconds: first for the monitor's answer, then for the guest's text.
  if (!WaitMonitor(why)) return false;
  auto start = std::chrono::steady_clock::now();
  while (WithinSeconds(start, 20)) {
    // The size less one drops the closing zero, so 20 bytes are compared. An empty or short read
    // just differs and is tried again.
    std::vector<uint8_t> ready = Xp(kReadyTextAt, sizeof(kReadyText) - 1);
    if (std::string(ready.begin(), ready.end()) == kReadyText) return true;
    Pause();
  }
  *why = "the guest did not write its ready text; QEMU said: " + ReadText(dir_ + "/qemu.log");
  return false;
}

bool GuestMachine::WaitMonitor(std::string* why) {
  auto start = std::chrono::steady_clock::now();
  std::string reason = "QEMU's test socket never answered";
  while (!monitor_.ready() && WithinSeconds(start, 20)) {
    if (monitor_.Connect(dir_ + "/test.sock", &reason)) break;
    // A QEMU that ended early, for instance over a bad option, is reaped here, so the wait stops
    // at once. Clearing pid_ keeps Kill from signalling a number that may since belong to another
    // process.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      reason = "QEMU ended";
      break;
    }
    Pause();
  }
  if (monitor_.ready()) return true;
  *why = reason + "; QEMU said: " + ReadText(dir_ + "/qemu.log");
  return false;
}

std::vector<uint8_t> GuestMachine::Xp(uint64_t address, int count) {
  return Bytes("xp", address, count, 0);
}

std::string GuestMachine::Monitor(const std::string& line, int cpu) {
  nlohmann::json text;
  std::string why;
  // A failed command and an answer that is not text both become empty text, which Bytes, Gva2Gpa
  // and Tlb turn into an empty result.
  if (!monitor_.Execute("human-monitor-command", {{"command-line", line}, {"cpu-index", cpu}},
                        &text, &why) ||
      !text.is_string()) {
    return "";
  }
  return text.get<std::string>();
}

std::vector<uint8_t> GuestMachine::X(uint64_t linear, int count, int cpu) {
  return Bytes("x", linear, count, cpu);
}

std::vector<uint8_t> GuestMachine::Bytes(const char* command, uint64_t address, int count,
                                         int cpu) {
  std::vector<uint8_t> bytes;
  char line_text[64];
  // The "xb" asks for single bytes in hexadecimal: 20 bytes at the ready text make "xp /20xb
  // 0x300010".
  std::snprintf(line_text, sizeof(line_text), "%s /%dxb 0x%llx", command, count,
                static_cast<unsigned long long>(address));
  std::istringstream lines(Monitor(line_text, cpu));
  std::string line;
  while (std::getline(lines, line)) {
    // Data follows the address and its colon: "0000000000300010: 0x51 0x55" adds 0x51 and 0x55.
    // Lines without a colon are passed over.
    if (line.find(':') == std::string::npos) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) {
      // The bytes read so far are kept, so the result can be shorter than count and callers must
      // check its size.
      if (word.rfind("0x", 0) != 0) return bytes;  // "Cannot access memory"
      bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
  }
  return bytes;
}

std::optional<uint64_t> GuestMachine::Gva2Gpa(uint64_t linear, int cpu) {
  char line_text[48];
  std::snprintf(line_text, sizeof(line_text), "gva2gpa 0x%llx",
                static_cast<unsigned long long>(linear));
  const std::string text = Monitor(line_text, cpu);
  const std::string prefix = "gpa: 0x";
  // The prefix must open the answer; anything else, empty text included, counts as no translation.
  // "gpa: 0x11000" gives 0x11000.
  if (text.rfind(prefix, 0) != 0) return std::nullopt;
  return std::stoull(text.substr(prefix.size()), nullptr, 16);
}

std::vector<TlbEntry> GuestMachine::Tlb(int cpu) {
  std::vector<TlbEntry> entries;
  std::istringstream lines(Monitor("info tlb", cpu));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string linear, physical, flags;
    // Lines without three words, or whose first does not end in a colon, are not entries. The
    // conversion below stops at that colon.
    if (!(words >> linear >> physical >> flags) || linear.back() != ':') continue;
    entries.push_back(
        {std::stoull(linear, nullptr, 16), std::stoull(physical, nullptr, 16), flags});
  }
  return entries;
}

bool GuestMachine::WriteRamWord(uint64_t address, uint32_t value, std::string* why) {
  // The write goes past QEMU, straight into the file. The guest is sure to see it only with
  // share_ram on: otherwise a page it has written is QEMU's private copy.
  Descriptor ram(open(ram_path().c_str(), O_WRONLY | O_CLOEXEC));
  if (ram.get() < 0) {
    *why = Failed("cannot open", ram_path());
    return false;
  }
  uint8_t bytes[4];
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  if (pwrite(ram.get(), bytes, sizeof(bytes), static_cast<off_t>(address)) != sizeof(bytes)) {
    *why = Failed("cannot write", ram_path());
    return false;
  }
  return true;
}

bool GuestMachine::WaitWord(uint64_t address, uint32_t value, std::string* why) {
  auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes;
  while (WithinSeconds(start, 20)) {
    bytes = Xp(address, 4);
    // A short read is no match and is tried again. The top byte is widened to unsigned before its
    // shift, so that 0x80 and above stays out of an int's sign bit.
    if (bytes.size() == 4 &&
        (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24) ==
            value) {
      return true;
    }
    Pause();
  }
  char text[96];
  std::snprintf(text, sizeof(text), "the word at 0x%llx never read 0x%x",
                static_cast<unsigned long long>(address), value);
  *why = text;
  return false;
}

bool GuestMachine::SaveRam(const std::string& path, std::string* why) {
  Descriptor in(open(ram_path().c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    *why = Failed("cannot open", ram_path());
    return false;
  }
  Descriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const off_t size = lseek(in.get(), 0, SEEK_END);
  // Growing the emptied file to its full size makes it one hole that reads as zeros, so the ranges
  // skipped below need no writing.
  if (out.get() < 0 || size < 0 || ftruncate(out.get(), size) != 0) {
    *why = Failed("cannot make", path);
    return false;
  }
  // Only the ranges that hold data are copied; a file system without holes has one range.
  for (off_t data = lseek(in.get(), 0, SEEK_DATA); data >= 0 && data < size;
       data = lseek(in.get(), data, SEEK_DATA)) {
    // The end of the file counts as a hole, so data that runs up to it is still bounded.
    const off_t hole = lseek(in.get(), data, SEEK_HOLE);
    if (hole < 0 || !CopyRange(in.get(), out.get(), data, hole)) {
      *why = Failed("cannot copy", ram_path() + " to " + path);
      return false;
    }
    // The next search starts at the hole. With data only in 0x1000-0x3000, one copy is made, then
    // SEEK_DATA finds nothing more, returns -1 and ends the loop.
    data = hole;
  }
  return true;
}

std::string GuestMachine::MemoryMap() {
  std::string text, why;
  return monitor_.HumanCommand("info mtree -f", &text, &why) ? text : "";
}

bool GuestMachine::Continue(std::string* why) {
  nlohmann::json ignored;
  return monitor_.Execute("cont", nullptr, &ignored, why);
}

void GuestMachine::Quit() {
  nlohmann::json ignored;
  std::string why;
  // The outcome is ignored, because the wait below and the final Kill deal with a QEMU that did
  // not obey.
  monitor_.Execute("quit", nullptr, &ignored, &why);
  monitor_.Close();
  auto start = std::chrono::steady_clock::now();
  while (pid_ > 0 && WithinSeconds(start, 10)) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    else Pause();
  }
  // After a clean end pid_ is -1 and this does nothing more; after 10 seconds without one it ends
  // QEMU by force.
  Kill();
}

bool GuestMachine::Stop(std::string* why) {
  nlohmann::json ignored;
  return monitor_.Execute("stop", nullptr, &ignored, why);
}

bool GuestMachine::Dump(const std::string& path, bool paging, std::string* why) {
  nlohmann::json status;
  // With detach the command returns while the dump still runs, so success here only means that it
  // began; the loop below learns how it ends.
  if (!monitor_.Execute("dump-guest-memory",
                        {{"paging", paging}, {"protocol", "file:" + path}, {"detach", true}},
                        &status, why)) {
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  while (WithinSeconds(start, 120)) {
    if (!monitor_.Execute("query-dump", nullptr, &status, why)) return false;
    if (status.value("status", "") == "completed") return true;
    // A failed dump and one that runs out of time share the message below, which shows QEMU's last
    // status.
    if (status.value("status", "") == "failed") break;
    Pause();
  }
  *why = "the dump to " + path + " did not complete: " + status.dump();
  return false;
}

void GuestMachine::Freeze() {
  // A stopped process is still a living child: waitpid without WUNTRACED does not report it, so
  // ExitReport says that it still runs.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void GuestMachine::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

// Reaps QEMU if it has ended, so that its status can be told.
std::string GuestMachine::ExitReport() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return "QEMU still runs";
  pid_ = -1;
  std::ifstream log(dir_ + "/qemu.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string how = WIFEXITED(status) ? "exited with status " +
                                                  std::to_string(WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? "was killed by signal " +
                                                      std::to_string(WTERMSIG(status))
                                                : "ended";
  return "QEMU " + how + "; its log: " + text.str();
}

}  // namespace qemu_test
