// Linear spaces through the driver, over hand-built long-mode tables laid out as Linux lays
// out a machine of 128 MB: a direct map of the first GB in one 1 GB page and of the second
// in 2 MB pages, a kernel image of 32 MB in 2 MB pages, 3,000 pages of 4 KB scattered over
// the RAM in the vmalloc area and 1,000 at a user's addresses. The physical memory is a
// sparse file of 2 GB whose first 128 MB hold the image eight times over (the tables in
// its last MB), the rest zeros that take no disk; the CPU is the one --cr3 and --paging
// give. Rows: the driver's tick with the view's one or two mappings in the linear space,
// the program's search of the whole linear range beside its search of the 128 MB of the
// physical space, and the lookup of the lowest linear address of a frame.
#include <benchmark/benchmark.h>
#include <os2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "device/memory_device.h"
#include "device/range_search.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "tests/kestrin/page_tables.h"

namespace bench {
namespace {

using kestrin_test::kGb1;
using kestrin_test::kKb4;
using kestrin_test::kMb2;

constexpr uint64_t kHeldBytes = 128 << 20;
constexpr uint64_t kFileBytes = 2 * kGb1;
constexpr uint64_t kRoot = kHeldBytes - (1 << 20);  // the tables: the held bytes' last MB
constexpr uint64_t kDirectMap = 0xFFFF888000000000;
constexpr uint64_t kKernelImage = 0xFFFFFFFF81000000;
constexpr uint64_t kVmalloc = 0xFFFFC90000000000;
constexpr uint64_t kUser = 0x400000;
constexpr int kVmallocPages = 3000, kUserPages = 1000;
// The frame of the n-th scattered 4 KB page: spread over the RAM below the tables.
uint64_t ScatteredFrame(int n) {
  return (uint64_t{static_cast<unsigned>(n)} * 7919 * kKb4) % (kRoot - kKb4);
}

// The machine's memory with its tables written into it, and the driver over it.
class LinearMachine {
 public:
  LinearMachine() : file_(Image(), 8) {
    kestrin_test::PageTables tables(kestrin::PagingMode::kLong4, kRoot, kRoot + kKb4);
    tables.Map(kDirectMap, 0, kGb1);
    for (uint64_t at = 0; at < kGb1; at += kMb2)
      tables.Map(kDirectMap + kGb1 + at, kGb1 + at, kMb2);
    for (uint64_t at = 0; at < (32 << 20); at += kMb2) {
      tables.Map(kKernelImage + at, (16 << 20) + at, kMb2);
    }
    for (int n = 0; n < kVmallocPages; ++n) {
      tables.Map(kVmalloc + n * 2 * kKb4, ScatteredFrame(n), kKb4);
    }
    for (int n = 0; n < kUserPages; ++n) tables.Map(kUser + n * kKb4, ScatteredFrame(n + 5), kKb4);
    tables.WriteTo(
        [this](uint64_t phys, const uint8_t* bytes, size_t n) { file_.WriteAt(phys, bytes, n); });
    file_.Resize(kFileBytes);
    os2::PlatformStart(&clock_, nullptr);
    char cr3[20];
    std::snprintf(cr3, sizeof cr3, "%llx", static_cast<unsigned long long>(kRoot));
    ok_ = kestrin::InstallWith(("file:" + file_.path()).c_str(), cr3, "4", &why_);
    USHORT action = 0;
    ok_ = ok_ && DosOpen("KESTRIN$", &handle_, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                         OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0) == NO_ERROR;
    ok_ = ok_ && OpenMemoryDevice() == NO_ERROR;
  }
  ~LinearMachine() {
    if (ok_) CloseMemoryDevice();
    os2::PlatformStop();
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  // Shows CPU 0's linear space (true) or the physical one, and has the program's device ask
  // its last address, which sets the form of its requests.
  bool Show(bool linear) {
    kestrin::SPACEINFO info = {0, static_cast<USHORT>(linear ? 1 : 0), 0, 0, 0, 0};
    if (DosDevIOCtl(nullptr, &info, kestrin::kFnSetSpace, kestrin::kCategory, handle_) !=
        NO_ERROR) {
      return false;
    }
    QueryLastAddress();
    return true;
  }
  // The lowest linear address that maps physical; false when the driver finds none.
  bool LinearOf(uint64_t physical, uint64_t* linear) {
    kestrin::ADDRPAIR pair = {physical, 0};
    const USHORT rc =
        DosDevIOCtl(nullptr, &pair, kestrin::kFnLinearOf, kestrin::kCategory, handle_);
    *linear = pair.out;
    return rc == NO_ERROR;
  }
  // One tick of the driver.
  void Tick() { os2::DevUpdateAll(clock_.NowMs()); }

 private:
  TempFile file_;
  os2::VirtualClock clock_;
  HFILE handle_ = 0;
  bool ok_ = false;
  std::string why_;
};

// The driver's tick with the view's mappings at addresses in the linear space: the view in
// the vmalloc area, whose pages lie on scattered frames (every window a copy), and with
// two mappings the view in the direct map beside it.
void TickBenchmark(benchmark::State& state, int mappings) {
  LinearMachine machine;
  if (!machine.ok() || !machine.Show(true)) {
    state.SkipWithError(("no linear space: " + machine.why()).c_str());
    return;
  }
  std::vector<PhysAddr> addresses = {kVmalloc + 0x100};
  if (mappings == 2) addresses.push_back(kDirectMap + 0x123400);
  std::vector<FARPTR> ptrs(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    MemoryDeviceRequest(DEVFN_MAP, &ptrs[i], &addresses[i]);
  }
  std::vector<double> ticks_us;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    machine.Tick();
    const double t1 = NowSeconds();
    ticks_us.push_back((t1 - t0) * 1e6);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["median_us"] = Median(ticks_us);
  for (size_t i = 0; i < addresses.size(); ++i) {
    MemoryDeviceRequest(DEVFN_UNMAP, &ptrs[i], &addresses[i]);
  }
}

// An absent 8-byte pattern over the whole linear range (the lower half and the upper half,
// the non-canonical gap between them being one unheld run), beside the search of the 128
// MB of the physical space, in the same iterations.
void WholeRangeBenchmark(benchmark::State& state) {
  LinearMachine machine;
  if (!machine.ok()) {
    state.SkipWithError(machine.why().c_str());
    return;
  }
  const Bytes pattern = AbsentPattern(8);
  const SHORT length = static_cast<SHORT>(pattern.size());
  PhysAddr found = 0;
  std::vector<double> linear_s, physical_s, ratios;
  for (auto _ : state) {
    if (!machine.Show(false)) break;
    const double t0 = NowSeconds();
    SearchPhysRange(0, kHeldBytes - 1, pattern.data(), length, &found);
    const double t1 = NowSeconds();
    if (!machine.Show(true)) break;
    const double t2 = NowSeconds();
    USHORT matched = SearchPhysRange(0, 0x00007FFFFFFFFFFF, pattern.data(), length, &found);
    matched |=
        SearchPhysRange(0xFFFF800000000000, ~PhysAddr{0} - 0xFF, pattern.data(), length, &found);
    const double t3 = NowSeconds();
    if (matched) {
      state.SkipWithError("an absent pattern was found");
      return;
    }
    physical_s.push_back(t1 - t0);
    linear_s.push_back(t3 - t2);
    ratios.push_back((t3 - t2) / (t1 - t0));
    state.SetIterationTime(t3 - t2);
  }
  state.counters["physical_ms"] = Median(physical_s) * 1e3;
  state.counters["linear_ms"] = Median(linear_s) * 1e3;
  state.counters["vs_physical"] = Median(ratios);
}

// The lookup of the lowest linear address of a physical address: one of the RAM's, which
// the direct map holds, or one past the direct map's 2 GB, which no table maps, so that
// every table is visited.
void LinearOfBenchmark(benchmark::State& state, uint64_t physical, bool mapped) {
  LinearMachine machine;
  if (!machine.ok() || !machine.Show(true)) {
    state.SkipWithError(machine.why().c_str());
    return;
  }
  std::vector<double> lookup_ms;
  for (auto _ : state) {
    uint64_t linear = 0;
    const double t0 = NowSeconds();
    const bool found = machine.LinearOf(physical, &linear);
    const double t1 = NowSeconds();
    if (found != mapped) {
      state.SkipWithError(mapped ? "the lookup found no address" : "the lookup found one");
      return;
    }
    lookup_ms.push_back((t1 - t0) * 1e3);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["median_ms"] = Median(lookup_ms);
}

}  // namespace

void RegisterLinearBenchmarks() {
  benchmark::RegisterBenchmark("Linear/tick, one mapping", TickBenchmark, 1)
      ->UseManualTime()
      ->Iterations(20000);
  benchmark::RegisterBenchmark("Linear/tick, two mappings", TickBenchmark, 2)
      ->UseManualTime()
      ->Iterations(20000);
  benchmark::RegisterBenchmark("Linear/whole range, 128 MB held", WholeRangeBenchmark)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Linear/lowest linear address/of the RAM", LinearOfBenchmark,
                               0x7E00010, true)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Linear/lowest linear address/of none", LinearOfBenchmark, 2 * kGb1,
                               false)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
