// The benchmarks of the viewer, in one run: the range search and spaces past 4 GB that
// hold little of themselves, the open of a core of many segments, the refresh tick, and
// the whole program in a terminal. Besides Google Benchmark's own flags it takes
// --program_seconds=N, how long the idle CPU of the whole program is measured (30).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "bench/benchmarks.h"

namespace bench {

// Sorts a copy and takes the middle.
double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t mid = samples.size() / 2;
  return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// Reads the line "field:   N kB".
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string name = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) return std::stod(line.substr(name.size())) / 1024;
  }
  return 0;
}

// steady_clock in seconds.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace bench

// Takes --program_seconds out of the arguments, then runs every row.
int main(int argc, char** argv) {
  int program_seconds = 30;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char kFlag[] = "--program_seconds=";
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      program_seconds = std::max(1, std::atoi(argv[i] + sizeof kFlag - 1));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  bench::RegisterSearchBenchmarks();
  bench::RegisterCoreBenchmarks();
  bench::RegisterTickBenchmarks();
  bench::RegisterLinearBenchmarks();
  bench::RegisterProgramBenchmarks(program_seconds);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
