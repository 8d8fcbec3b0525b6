// The whole program as people run it: build/quandrel in a pseudo-terminal of 100 x 30
// cells (TERM=tmux-256color, the terminal screen), read back through the terminal's
// other end.
//
//   Terminal/bytes per tick    what the terminal screen writes for a tick on which 0, 1,
//                              16 or 256 of the shown bytes changed, over a memory file
//   Terminal/marks on          the same with --marks for 1, 16 or 256 changed bytes: the
//                              tick that marks them, each tick that counts the marks down
//                              and the tick that ends them
//   Program/first page         milliseconds from exec to the last address row, 000000F0
//   Program/idle               CPU used over --program_seconds of live refresh on the
//                              simulated PC, and resident memory beside the source
//   Program/Escape ends a search  milliseconds from the Escape typed during a search that
//                              shows its share done to the bytes that erase its box
#include <benchmark/benchmark.h>
#include <os2.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "tests/kestrin/core_headers.h"

namespace bench {
namespace {

constexpr const char kLastAddressRow[] = "000000F0";
constexpr double kTickSeconds = 0.125;

// The program running in a pseudo-terminal with the driver's setting given.
class PtyProgram {
 public:
  // Starts build/quandrel with KESTRIN set to kestrin_setting on a new terminal, with
  // QUANDREL_MARKS set to marks.
  explicit PtyProgram(const std::string& kestrin_setting, const char* marks = "0") {
    struct winsize size = {};
    size.ws_col = 100;
    size.ws_row = 30;
    started_s_ = NowSeconds();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "tmux-256color", 1);
      setenv("KESTRIN", kestrin_setting.c_str(), 1);
      setenv("QUANDREL_SCREEN", "terminal", 1);
      setenv("QUANDREL_MARKS", marks, 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(QUANDREL_PROGRAM_PATH, QUANDREL_PROGRAM_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Asks the program to end as a closed terminal would, and makes sure it has.
  ~PtyProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      double until = NowSeconds() + 2;
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (NowSeconds() > until) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        ReadSome(10);
      }
    }
    if (master_ >= 0) close(master_);
  }
  // Whether the program started, and its process id.
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the program writes for the given time; the number of bytes.
  size_t Read(double seconds) {
    size_t got = 0;
    double until = NowSeconds() + seconds;
    for (double now = NowSeconds(); now < until; now = NowSeconds()) {
      got += ReadSome(static_cast<int>((until - now) * 1000) + 1);
    }
    return got;
  }
  // Reads until text has appeared in the output or the time is up; the seconds since
  // exec when it appeared, or a negative number.
  double WaitFor(const std::string& text, double seconds) {
    double until = NowSeconds() + seconds;
    while (NowSeconds() < until) {
      ReadSome(10);
      if (output_.find(text) != std::string::npos) return last_read_s_ - started_s_;
    }
    return -1;
  }
  // Types keys (the bytes a terminal sends for them).
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      std::perror("write to the program's terminal");
    }
  }
  // Forgets what the program wrote so far, so that WaitFor sees only what comes next.
  void ForgetOutput() { output_.clear(); }
  // Seconds since exec.
  double Elapsed() const { return NowSeconds() - started_s_; }
  // Reads until the program has written something and then stayed quiet for quiet_s
  // (at most seconds in all); the bytes read.
  size_t ReadBurst(double quiet_s, double seconds) {
    size_t got = 0;
    double until = NowSeconds() + seconds;
    while (NowSeconds() < until) {
      size_t n = ReadSome(static_cast<int>(quiet_s * 1000));
      if (n == 0 && got > 0) break;
      got += n;
    }
    return got;
  }

 private:
  // Waits up to timeout_ms for output and reads what is there; the bytes read.
  size_t ReadSome(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      usleep(static_cast<useconds_t>(timeout_ms) * 1000);  // the program has gone
      return 0;
    }
    last_read_s_ = NowSeconds();
    output_.append(buffer, static_cast<size_t>(n));
    if (output_.size() > (1u << 20)) output_.erase(0, output_.size() - 4096);
    return static_cast<size_t>(n);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  double started_s_ = 0;
  double last_read_s_ = 0;
  std::string output_;
};

// The CPU time a process has used so far, in seconds (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close_paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in MB: all of it, and that of its largest mapping (the
// memory source).
struct Resident {
  double total_mb = 0;
  double largest_mapping_mb = 0;
};

// Adds up the resident sizes of a process's mappings.
Resident ResidentOf(pid_t pid) {
  Resident r;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    double kb = 0;
    if (std::sscanf(line.c_str(), "Rss: %lf kB", &kb) != 1) continue;
    r.total_mb += kb / 1024;
    r.largest_mapping_mb = std::max(r.largest_mapping_mb, kb / 1024);
  }
  return r;
}

// Starts the program again and again and times its first complete page.
void FirstPageBenchmark(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    PtyProgram program("sim");
    double seconds = program.ok() ? program.WaitFor(kLastAddressRow, 5) : -1;
    if (seconds < 0) {
      state.SkipWithError("the program showed no complete page within 5 s");
      return;
    }
    ms.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  state.counters["median_ms"] = Median(ms);
}

// Lets the program refresh the simulated PC for seconds and measures its CPU and memory.
void IdleBenchmark(benchmark::State& state, int seconds) {
  for (auto _ : state) {
    PtyProgram program("sim");
    if (!program.ok() || program.WaitFor(kLastAddressRow, 5) < 0) {
      state.SkipWithError("the program showed no complete page within 5 s");
      return;
    }
    program.Read(1);  // let the start-up settle
    double cpu0 = CpuSeconds(program.pid());
    double t0 = NowSeconds();
    size_t written = program.Read(seconds);
    double t1 = NowSeconds();
    double cpu1 = CpuSeconds(program.pid());
    Resident resident = ResidentOf(program.pid());
    state.SetIterationTime(t1 - t0);
    state.counters["cpu_percent"] = (cpu1 - cpu0) / (t1 - t0) * 100;
    state.counters["rss_MB"] = resident.total_mb;
    state.counters["source_MB"] = resident.largest_mapping_mb;
    state.counters["beside_source_MB"] = resident.total_mb - resident.largest_mapping_mb;
    state.counters["written_B/s"] = static_cast<double>(written) / (t1 - t0);
  }
}

// A memory file that the benchmark changes through a mapping of its own, and the program
// in a pseudo-terminal over it, once the first page is shown.
class ProgramOverFile {
 public:
  // Writes the file, maps it and starts the program over it with QUANDREL_MARKS=marks.
  explicit ProgramOverFile(const char* marks) : file_(Bytes(kFileBytes)) {
    int fd = open(file_.path().c_str(), O_RDWR);
    void* map = fd < 0 ? MAP_FAILED
                       : mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    if (map == MAP_FAILED) return;
    bytes_ = static_cast<BYTE*>(map);
    program_ = std::make_unique<PtyProgram>("file:" + file_.path(), marks);
    ok_ = program_->ok() && program_->WaitFor(kLastAddressRow, 5) >= 0;
    if (ok_) program_->Read(0.5);
  }
  // Ends the program, then unmaps the file.
  ~ProgramOverFile() {
    program_.reset();
    if (bytes_) munmap(bytes_, kFileBytes);
  }
  // Whether the program showed its first page over the file.
  bool ok() const { return ok_; }
  // The program, while ok().
  PtyProgram& program() { return *program_; }
  // Changes count of the 256 bytes on view, spread over the page.
  void Change(int count) {
    for (int i = 0; i < count; ++i) bytes_[(i * 97) % 256] ^= 0x5A;
  }

 private:
  static constexpr size_t kFileBytes = 0x10000;
  TempFile file_;
  BYTE* bytes_ = nullptr;
  std::unique_ptr<PtyProgram> program_;
  bool ok_ = false;
};

// Changes state.range(0) of the shown bytes and counts what the terminal receives.
void BytesPerTickBenchmark(benchmark::State& state) {
  const int changed = static_cast<int>(state.range(0));
  ProgramOverFile over("0");
  if (!over.ok()) {
    state.SkipWithError("the program showed no complete page over its file within 5 s");
    return;
  }
  PtyProgram& program = over.program();
  std::vector<double> per_tick;
  for (auto _ : state) {
    double t0 = NowSeconds();
    if (changed == 0) {
      per_tick.push_back(static_cast<double>(program.Read(8 * kTickSeconds)) / 8);
    } else {
      over.Change(changed);
      per_tick.push_back(static_cast<double>(program.ReadBurst(0.06, 1)));
      program.Read(kTickSeconds);  // the next tick, with nothing new
    }
    state.SetIterationTime(NowSeconds() - t0);
  }
  double median = Median(per_tick);
  state.counters["bytes_per_tick"] = median;
  if (changed > 0) state.counters["per_changed_byte"] = median / changed;
}

// With --marks: changes state.range(0) of the shown bytes once and counts what the
// terminal receives for the tick that marks them, per tick for the 6 ticks after it
// (counting down, nothing to write) and for the rest of the count, which ends the marks.
void MarkedBytesBenchmark(benchmark::State& state) {
  const int changed = static_cast<int>(state.range(0));
  ProgramOverFile over("1");
  if (!over.ok()) {
    state.SkipWithError("the program showed no complete page over its file within 5 s");
    return;
  }
  PtyProgram& program = over.program();
  std::vector<double> marking, counting, ending;
  for (auto _ : state) {
    double t0 = NowSeconds();
    over.Change(changed);
    marking.push_back(static_cast<double>(program.ReadBurst(0.06, 1)));
    counting.push_back(static_cast<double>(program.Read(6 * kTickSeconds)) / 6);
    ending.push_back(static_cast<double>(program.Read(3 * kTickSeconds)));
    state.SetIterationTime(NowSeconds() - t0);
  }
  state.counters["marking_bytes"] = Median(marking);
  state.counters["counting_bytes_per_tick"] = Median(counting);
  state.counters["ending_bytes"] = Median(ending);
}

// What the terminal sends for Ctrl+H (the hex search's dialog), Ctrl+X (its repeat),
// Enter and Escape.
constexpr char kCtrlH[] = "\x08";
constexpr char kCtrlX[] = "\x18";
constexpr char kEnter[] = "\r";
constexpr char kEscape[] = "\x1b";
// Text that only the end of a search writes: the page's FF bytes where the box was (a
// box's share done holds no F).
constexpr char kBoxErased[] = "FF FF";

// Waits until the running search shows its share done, types Escape and waits for the box
// to be erased; the seconds from Escape to the erasure, or a negative number.
double EscapeSearch(PtyProgram& program) {
  if (program.WaitFor("%", 10) < 0) return -1;
  program.ForgetOutput();
  const double typed_s = program.Elapsed();
  program.Type(kEscape);
  const double erased_s = program.WaitFor(kBoxErased, 5);
  program.ReadBurst(0.1, 1);  // what follows the box's end, before the next search
  return erased_s < 0 ? -1 : erased_s - typed_s;
}

// Starts searches that take seconds (a hex pattern that the core never holds) and ends
// each with Escape once it shows its share done: the time until its box is erased.
void EscapeSearchBenchmark(benchmark::State& state) {
  TempFile core(kestrin_test::SlowSearchCore());
  PtyProgram program("core:" + core.path());
  if (!program.ok() || program.WaitFor(kLastAddressRow, 20) < 0) {
    state.SkipWithError("the program showed no complete page over the core within 20 s");
    return;
  }
  program.ReadBurst(0.2, 1);
  program.Type(kCtrlH);
  program.ReadBurst(0.2, 1);
  program.Type(std::string("01 02") + kEnter);  // stores the pattern for Ctrl+X
  if (EscapeSearch(program) < 0) {
    state.SkipWithError("the dialog's search showed no share done, or Escape did not end it");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    program.ForgetOutput();
    program.Type(kCtrlX);
    const double seconds = EscapeSearch(program);
    if (seconds < 0) {
      state.SkipWithError("the search showed no share done, or Escape did not end it");
      return;
    }
    ms.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  state.counters["escape_ms"] = Median(ms);
}

}  // namespace

// Bytes per tick first, then the first page, the long idle run and a search's Escape.
void RegisterProgramBenchmarks(int program_seconds) {
  benchmark::RegisterBenchmark("Terminal/bytes per tick", BytesPerTickBenchmark)
      ->ArgName("changed")
      ->Arg(0)
      ->Arg(1)
      ->Arg(16)
      ->Arg(256)
      ->Iterations(8)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Terminal/marks on", MarkedBytesBenchmark)
      ->ArgName("changed")
      ->Arg(1)
      ->Arg(16)
      ->Arg(256)
      ->Iterations(4)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Program/first page", FirstPageBenchmark)
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("Program/idle " + std::to_string(program_seconds) + " s").c_str(),
                               IdleBenchmark, program_seconds)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("Program/Escape ends a search", EscapeSearchBenchmark)
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
