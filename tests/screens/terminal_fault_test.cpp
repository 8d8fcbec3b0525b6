// The terminal screen and the driver's guard against a shrinking file, in one process on a
// pseudo-terminal: a fault in the driver's memory reads 0xFF whichever of the two took its
// signals first, and any other fault still restores the terminal and ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <os2.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/clock.h"
#include "screens/terminal/terminal_screen.h"

namespace {

// In pages of the host's size, so that the page read lies wholly past the new end: a file
// of 16 pages cut to one, read three pages in.
const size_t kPageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
const size_t kImageBytes = 16 * kPageBytes;
const ULONG kPastTheNewEnd = static_cast<ULONG>(3 * kPageBytes);
const off_t kNewSize = static_cast<off_t>(kPageBytes);

// Exit codes of the child's steps that went wrong.
enum ChildFailure { kNoTerminal = 10, kNoDriver, kNoMapping, kNoTruncate, kNotFF, kReadOn };

// A file of kImageBytes bytes of 0x5A in a directory of its own, removed afterwards.
class ImageFile {
 public:
  ImageFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fault-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : "";
    path_ = dir_ + "/image";
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> bytes(kImageBytes, 0x5A);
    ok_ = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0) close(fd);
  }
  ~ImageFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
  bool ok_ = false;
};

// What a child on a pseudo-terminal did: how it ended and everything it wrote.
struct ChildRun {
  int status = 0;
  std::string output;
};

// Runs body in a child whose standard input and output are a new pseudo-terminal; the
// child ends with body's result as its exit status.
ChildRun RunOnTerminal(int (*body)(const std::string&), const std::string& path) {
  ChildRun run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm-256color", 1);
    _exit(body(path));
  }
  close(slave);
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO: the child and its terminal are gone
    }
  }
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

// The platform, with the driver over the file at path, and a far pointer to kPastTheNewEnd.
bool InstallDriver(const std::string& path, FARPTR* ptr) {
  std::string why;
  if (!kestrin::Install(("file:" + path).c_str(), &why)) return false;
  HFILE handle = 0;
  USHORT action = 0;
  if (DosOpen("KESTRIN$", &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0) != NO_ERROR) {
    return false;
  }
  ULONG address = kPastTheNewEnd;
  return DosDevIOCtl(ptr, &address, kestrin::kFnMap, kestrin::kCategory, handle) == NO_ERROR;
}

// The terminal screen and the driver over the file at path, started in the order asked
// (SIGBUS first set to its default, as a sanitizer's handler would end the process itself);
// *ptr points at kPastTheNewEnd. 0, or the step that failed.
int StartBoth(const std::string& path, bool driver_first,
              std::unique_ptr<screens::Screen>* screen, FARPTR* ptr) {
  static os2::VirtualClock clock;
  signal(SIGBUS, SIG_DFL);
  os2::PlatformStart(&clock, nullptr);
  std::string why;
  if (!driver_first && !(*screen = screens::MakeTerminalScreen(&why))) return kNoTerminal;
  if (!InstallDriver(path, ptr)) return kNoDriver;
  if (driver_first && !(*screen = screens::MakeTerminalScreen(&why))) return kNoTerminal;
  return 0;
}

// Shrinks the file at path under the driver and reads a page past its new end: 0 when it
// reads 0xFF.
int ReadPastTheEnd(const std::string& path, bool driver_first) {
  std::unique_ptr<screens::Screen> screen;
  FARPTR ptr = 0;
  if (int failed = StartBoth(path, driver_first, &screen, &ptr)) return failed;
  const BYTE* bytes = ResolveFarPtr(ptr, 256);
  if (!bytes) return kNoMapping;
  if (truncate(path.c_str(), kNewSize) != 0) return kNoTruncate;
  for (int i = 0; i < 256; ++i) {
    if (bytes[i] != 0xFF) return kNotFF;
  }
  return 0;
}

// Maps the file at path itself, outside the driver, shrinks it and reads a page past its
// new end, which must end the process.
int ReadPastTheEndOfAnotherMapping(const std::string& path, bool driver_first) {
  std::unique_ptr<screens::Screen> screen;
  FARPTR ptr = 0;
  if (int failed = StartBoth(path, driver_first, &screen, &ptr)) return failed;
  int fd = open(path.c_str(), O_RDONLY);
  void* p = mmap(nullptr, kImageBytes, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return kNoMapping;
  if (truncate(path.c_str(), kNewSize) != 0) return kNoTruncate;
  return static_cast<volatile BYTE*>(p)[kPastTheNewEnd] == 0 ? kReadOn : kReadOn + 1;
}

// Each case, run in a child of its own.
int DriverFirst(const std::string& path) { return ReadPastTheEnd(path, true); }
int TerminalFirst(const std::string& path) { return ReadPastTheEnd(path, false); }
int OtherDriverFirst(const std::string& path) { return ReadPastTheEndOfAnotherMapping(path, true); }
int OtherTerminalFirst(const std::string& path) {
  return ReadPastTheEndOfAnotherMapping(path, false);
}

// How a child ended, for a failure message.
std::string HowItEnded(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return std::string("ended by SIG") + sigabbrev_np(WTERMSIG(status));
}

TEST(TerminalAndDriverFaults, AFaultInTheDriversMemoryReadsFFAndAnyOtherEndsTheProcess) {
  struct Row {
    const char* name;
    int (*body)(const std::string&);
    bool runs_on;  // reads 0xFF and exits with status 0; else ends of SIGBUS, terminal given back
  };
  const Row kRows[] = {
      {"the driver's memory, the driver first", DriverFirst, true},
      {"the driver's memory, the terminal first", TerminalFirst, true},
      {"another mapping, the driver first", OtherDriverFirst, false},
      {"another mapping, the terminal first", OtherTerminalFirst, false},
  };
  for (const Row& row : kRows) {
    ImageFile image;
    ASSERT_TRUE(image.ok());
    ChildRun run = RunOnTerminal(row.body, image.path());
    if (row.runs_on) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
          << row.name << ": " << HowItEnded(run.status);
    } else {
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGBUS)
          << row.name << ": " << HowItEnded(run.status);
      EXPECT_NE(run.output.find("\033[?1049l"), std::string::npos)
          << row.name << ": the terminal's normal screen was not given back";
    }
  }
}

}  // namespace
