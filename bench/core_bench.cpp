// Opening a core file of 2,000,000 one-byte segments through the driver: how long the
// open takes and how much memory the source keeps, for segments that cannot be joined
// (apart in memory) and for segments that follow one another (joined into one).
//
// Counters: open_ms is the median time of kestrin::Install over the file; kept_MB the
// median of the resident memory the process gained by it (VmRSS, after the heap gave back
// what it kept); B_per_segment that over the segments.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "tests/kestrin/core_headers.h"

namespace bench {
namespace {

constexpr uint32_t kSegments = 2000000;

// A core of kSegments one-byte segments whose bytes follow one another in the file after
// the headers: at every other address when apart, else one after another in memory too.
Bytes SegmentsCore(bool apart) {
  return kestrin_test::SpacedBytesCore(kSegments, apart ? 2 : 1, 0x5A);
}

// Opens the core again and again, each time on a platform of its own.
void CoreOpenBenchmark(benchmark::State& state, bool apart) {
  TempFile core(SegmentsCore(apart));
  const std::string setting = "core:" + core.path();
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // large blocks are given back when freed
  std::vector<double> open_s, kept_mb;
  for (auto _ : state) {
    os2::VirtualClock clock;
    os2::PlatformStart(&clock, nullptr);
    malloc_trim(0);
    const double before_mb = StatusMb("VmRSS");
    std::string why;
    const double t0 = NowSeconds();
    const bool installed = kestrin::Install(setting.c_str(), &why);
    const double t1 = NowSeconds();
    kept_mb.push_back(StatusMb("VmRSS") - before_mb);
    os2::PlatformStop();
    if (!installed) {
      state.SkipWithError(why.c_str());
      return;
    }
    open_s.push_back(t1 - t0);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["open_ms"] = Median(open_s) * 1e3;
  state.counters["kept_MB"] = Median(kept_mb);
  state.counters["B_per_segment"] = Median(kept_mb) * (1 << 20) / kSegments;
}

}  // namespace

void RegisterCoreBenchmarks() {
  for (bool apart : {true, false}) {
    benchmark::RegisterBenchmark(apart ? "Core/open 2,000,000 segments/apart"
                                       : "Core/open 2,000,000 segments/joined",
                                 CoreOpenBenchmark, apart)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
}

}  // namespace bench
