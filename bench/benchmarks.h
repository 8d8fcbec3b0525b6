// The benchmark rows of each part, registered by main in the order they are reported,
// and the helpers they share.
#ifndef QUANDREL_BENCH_BENCHMARKS_H
#define QUANDREL_BENCH_BENCHMARKS_H

#include <vector>

namespace bench {

// The range search through the driver's file source and the simulated PC, and what spaces
// past 4 GB that hold little of themselves cost.
void RegisterSearchBenchmarks();

// Opening a core file of many segments through the driver.
void RegisterCoreBenchmarks();

// Linear spaces through the driver: its tick, a search of the whole range, a lookup.
void RegisterLinearBenchmarks();

// The refresh tick in process.
void RegisterTickBenchmarks();

// The whole program under a pseudo-terminal: bytes per tick, CPU, memory, first page, the
// time Escape takes to end a search.
// program_seconds is how long the idle CPU is measured.
void RegisterProgramBenchmarks(int program_seconds);

// The middle value of the samples (the mean of the middle two for an even count).
double Median(std::vector<double> samples);

// A field of the process's /proc/self/status in MB ("VmRSS", the resident memory; "VmPTE",
// its page tables); 0 when it is not there.
double StatusMb(const char* field);

// Seconds on the monotonic clock.
double NowSeconds();

// Seconds of CPU time (user and system) that the process's threads have taken.
double ProcessCpuSeconds();

}  // namespace bench

#endif  // QUANDREL_BENCH_BENCHMARKS_H
