// The refresh tick in process: RefreshTick, with its ShowPage, on the program's own
// window over a memory file of which 0, 1, 16 or 256 of the shown bytes change before
// each tick, with change marks off and on, and over a sparse file of 16 GB (a space of
// 64-bit requests and a nine-digit column); and in the linear view of a long-mode CPU that
// --cr3 gives the file, the driver's part of the tick (its walk and copy of the view's
// window) timed with the program's. The desktop goes to a headless screen, so only the
// program, the driver and the window manager are timed, not a terminal. Counter median_us
// is the median tick.
#include <benchmark/benchmark.h>
#include <os2.h>
#include <sys/mman.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "core/run_state.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "screens/headless/headless_screen.h"
#include "tests/kestrin/page_tables.h"
#include "ui/main_window.h"
#include "ui/space_commands.h"

namespace bench {
namespace {

constexpr size_t kFileBytes = 0x10000;
constexpr uint64_t kWideSpaceBytes = uint64_t{16} << 30;

// A row of ticks: QUANDREL_MARKS, the size of the file (its bytes past the first
// kFileBytes a hole), and whether the view is the linear one of WriteLinearTables.
struct TickRow {
  const char* marks;
  uint64_t file_bytes;
  bool linear;
};

// Long-mode tables in the file past its first kFileBytes: 32 linear pages of 4 KB from
// kLinearBase, page i on frame i ^ 1, so that the view's window is a copy of pages that
// are not neighbours; the lowest linear address of frame 0, where the bytes change, is
// page 1's. Returns the tables' root.
constexpr uint64_t kLinearBase = 0xFFFFC90000000000;
uint64_t WriteLinearTables(const TempFile& file) {
  constexpr uint64_t kRoot = 0x20000;
  kestrin_test::PageTables tables(kestrin::PagingMode::kLong4, kRoot, kRoot + kestrin_test::kKb4);
  for (uint64_t i = 0; i < 32; ++i) {
    tables.Map(kLinearBase + i * kestrin_test::kKb4, (i ^ 1) * kestrin_test::kKb4,
               kestrin_test::kKb4);
  }
  tables.WriteTo([&file](uint64_t phys, const uint8_t* bytes, size_t n) {
    file.WriteAt(phys, bytes, n);
  });
  return kRoot;
}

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
    const std::string setting = "file:" + file_.path();
    char cr3[20];
    if (row.linear) {
      std::snprintf(cr3, sizeof cr3, "%llx",
                    static_cast<unsigned long long>(WriteLinearTables(file_)));
    }
    ok_ = bytes_ && kestrin::InstallWith(setting.c_str(), row.linear ? cr3 : nullptr,
                                         row.linear ? "4" : nullptr, &why);
    if (!ok_) return;
    viewState = INITIAL_VIEW_STATE;  // as a run starts, not in the last row's view
    mainWindow.hab = WinInitialize(0);
    mainWindow.hmq = WinCreateMsgQueue(mainWindow.hab, 0);
    setenv("QUANDREL_MARKS", row.marks, 1);
    ok_ = StartUp() != 0;
    unsetenv("QUANDREL_MARKS");
    if (ok_ && row.linear) {
      ToggleLinearView(mainWindow.hwndClient);
      ok_ = viewState.viewAddress == kLinearBase + kestrin_test::kKb4;
    }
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
    if (row.linear) os2::DevUpdateAll(0);
    RefreshTick(mainWindow.hwndClient);
    double t1 = NowSeconds();
    ticks.push_back(t1 - t0);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["median_us"] = Median(ticks) * 1e6;
}

}  // namespace

// The four cases of changed bytes, in microseconds, with marks off and on, over 16 GB, and
// in a linear view.
void RegisterTickBenchmarks() {
  const struct {
    const char* name;
    TickRow row;
  } rows[] = {{"Tick/changed bytes", {"0", kFileBytes, false}},
              {"Tick/marks on, changed bytes", {"1", kFileBytes, false}},
              {"Tick/16 GB space, changed bytes", {"0", kWideSpaceBytes, false}},
              {"Tick/linear view with its walk, changed bytes", {"0", kFileBytes, true}}};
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
