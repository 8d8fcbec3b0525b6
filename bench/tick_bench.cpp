// The refresh tick in process: RefreshTick, with its ShowPage, on the program's own
// window over a memory file of which 0, 1, 16 or 256 of the shown bytes change before
// each tick, with change marks off and on. The desktop goes to a headless screen, so only
// the program and the window manager are timed, not a terminal. Counter median_us is the
// median tick.
#include <benchmark/benchmark.h>
#include <os2.h>
#include <sys/mman.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "core/run_state.h"
#include "display/text_cell_window.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "screens/headless/headless_screen.h"
#include "ui/main_window.h"

namespace bench {
namespace {

constexpr size_t kFileBytes = 0x10000;

// The program started as its main starts it, over a memory file that the benchmark
// writes through a mapping of its own, on a headless desktop of 100 x 40 cells.
class ProgramInProcess {
 public:
  // Starts the platform, the driver over the file and the program's windows, with
  // QUANDREL_MARKS set to marks while the window reads it.
  explicit ProgramInProcess(const char* marks)
      : file_(Bytes(kFileBytes)), screen_(&clock_, 100, 40) {
    os2::PlatformStart(&clock_, &screen_);
    std::string why;
    int fd = open(file_.path().c_str(), O_RDWR);
    void* map = fd < 0 ? MAP_FAILED
                       : mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    bytes_ = map == MAP_FAILED ? nullptr : static_cast<BYTE*>(map);
    ok_ = bytes_ && kestrin::Install(("file:" + file_.path()).c_str(), &why);
    if (!ok_) return;
    mainWindow.hab = WinInitialize(0);
    mainWindow.hmq = WinCreateMsgQueue(mainWindow.hab, 0);
    setenv("QUANDREL_MARKS", marks, 1);
    ok_ = StartUp() != 0;
    unsetenv("QUANDREL_MARKS");
  }
  // Shuts down in the order the program's main does.
  ~ProgramInProcess() {
    if (mainWindow.hmq) {
      DestroyTextCellWindow();
      WinDestroyWindow(mainWindow.hwndFrame);
      WinDestroyMsgQueue(mainWindow.hmq);
      WinTerminate(mainWindow.hab);
      mainWindow.hmq = 0;
    }
    if (bytes_) munmap(bytes_, kFileBytes);
    os2::PlatformStop();
  }
  // Whether the program started over its memory file.
  bool ok() const { return ok_; }
  // Changes count of the 256 bytes on view, spread over the page.
  void Change(int count) {
    for (int i = 0; i < count; ++i) bytes_[(i * 97) % 256] ^= 0x5A;
  }

 private:
  TempFile file_;
  os2::VirtualClock clock_;
  screens::HeadlessScreen screen_;
  BYTE* bytes_ = nullptr;
  bool ok_ = false;
};

// Times RefreshTick with state.range(0) of the shown bytes changed before each tick and
// QUANDREL_MARKS set to marks. With marks on, the bytes that change on every tick stay
// marked, and the others are never marked.
void TickBenchmark(benchmark::State& state, const char* marks) {
  const int changed = static_cast<int>(state.range(0));
  ProgramInProcess program(marks);
  if (!program.ok()) {
    state.SkipWithError("the program did not start over its memory file");
    return;
  }
  RefreshTick(mainWindow.hwndClient);  // the first page is drawn: from here on only changes count
  std::vector<double> ticks;
  for (auto _ : state) {
    program.Change(changed);
    double t0 = NowSeconds();
    RefreshTick(mainWindow.hwndClient);
    double t1 = NowSeconds();
    ticks.push_back(t1 - t0);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["median_us"] = Median(ticks) * 1e6;
}

}  // namespace

// The four cases of changed bytes, in microseconds, with marks off and on.
void RegisterTickBenchmarks() {
  for (const char* marks : {"0", "1"}) {
    const char* name = marks[0] == '1' ? "Tick/marks on, changed bytes" : "Tick/changed bytes";
    benchmark::RegisterBenchmark(name, TickBenchmark, marks)
        ->ArgName("changed")
        ->Arg(0)
        ->Arg(1)
        ->Arg(16)
        ->Arg(256)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace bench
