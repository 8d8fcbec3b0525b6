// The refresh tick in process: RefreshTick, with its ShowPage, on the program's own
// window over a memory file of which 0, 1, 16 or 256 of the shown bytes change before
// each tick, with change marks off and on, and over a sparse file of 16 GB (a space of
// 64-bit requests and a nine-digit column). The desktop goes to a headless screen, so only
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
constexpr uint64_t kWideSpaceBytes = uint64_t{16} << 30;

// A row of ticks: QUANDREL_MARKS, and the size of the file (its bytes past the first
// kFileBytes a hole).
struct TickRow {
  const char* marks;
  uint64_t file_bytes;
};

// The program started as its main starts it, over a memory file that the benchmark
// writes through a mapping of its own, on a headless desktop of 100 x 40 cells.
class ProgramInProcess {
 public:
  // Starts the platform, the driver over the file and the program's windows, with
  // QUANDREL_MARKS set to the row's while the window reads it.
  explicit ProgramInProcess(const TickRow& row)
      : file_(Bytes(kFileBytes)), screen_(&clock_, 100, 40) {
    file_.Resize(row.file_bytes);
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
    setenv("QUANDREL_MARKS", row.marks, 1);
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

// Times RefreshTick with state.range(0) of the shown bytes changed before each tick, as the
// row says. With marks on, the bytes that change on every tick stay marked, and the others
// are never marked.
void TickBenchmark(benchmark::State& state, TickRow row) {
  const int changed = static_cast<int>(state.range(0));
  ProgramInProcess program(row);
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

// The four cases of changed bytes, in microseconds, with marks off and on, and over 16 GB.
void RegisterTickBenchmarks() {
  const struct {
    const char* name;
    TickRow row;
  } rows[] = {{"Tick/changed bytes", {"0", kFileBytes}},
              {"Tick/marks on, changed bytes", {"1", kFileBytes}},
              {"Tick/16 GB space, changed bytes", {"0", kWideSpaceBytes}}};
  for (const auto& [name, row] : rows) {
    benchmark::RegisterBenchmark(name, TickBenchmark, row)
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
