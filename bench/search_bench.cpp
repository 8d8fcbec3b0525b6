// The range search through the real driver over 16 MB and over 1 GB, each row beside one
// memchr pass over the same bytes measured in the same iterations; over 1 GB of random
// bytes for each length from 1 to 16, forward and backward, on one thread and on all,
// and a text there beside ripgrep; searches of a 4 GB space and of a 64 GB space (forward
// and backward) that the source holds only in part; and what a terabyte
// space that holds 64 MB costs beside a file of its 64 MB.
//
// Counters: GB/s is the bytes the search covered (up to the end of the match, or the
// whole range) over its median time; memchr_GB/s is the memchr pass's, over its median
// time; vs_memchr is the median over the iterations of the search's speed over the
// memchr pass's in the same iteration. Time is the search's mean.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <os2.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/memory_image.h"
#include "core/view_state.h"
#include "device/difference_scan.h"
#include "device/range_search.h"
#include "kestrin/kestrin.h"
#include "kestrin/simulated_pc.h"
#include "os2/boot/platform.h"

namespace bench {
namespace {

constexpr uint64_t kGigabyte = uint64_t{1} << 30;

// One row: where the memory comes from, the pattern and the range.
struct SearchRow {
  std::string name;
  std::string setting;  // the driver's setting: file:PATH or sim
  Bytes pattern;
  PhysAddr start;
  PhysAddr end;
  uint64_t memory_bytes = kImageBytes;  // from 0, what the memchr pass reads
};

// The driver installed from a setting and opened, with the view mapped at 0, as the
// program holds it when a search begins.
class DriverSession {
 public:
  // Starts the platform and installs and opens the driver as the setting says, with the
  // reference that against names (a source of the setting's forms) when it is not empty.
  explicit DriverSession(const std::string& setting, const std::string& against = "") {
    os2::PlatformStart(&clock_, nullptr);
    const bool installed =
        against.empty() ? kestrin::Install(setting.c_str(), &why_)
                        : kestrin::InstallWith(setting.c_str(), nullptr, nullptr, &why_,
                                               against.c_str());
    ok_ = installed && Open();
  }
  // Closes the device and stops the platform.
  ~DriverSession() {
    if (ok_) CloseMemoryDevice();
    os2::PlatformStop();
  }
  // Whether the device opened, and why not.
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The source's bytes in host memory: a mapping's offset 0 is base + address, and the
  // source holds its bytes in one piece.
  const BYTE* Memory() const { return ResolveFarPtr(viewState.viewPtr, 1); }
  // The space's last address.
  PhysAddr last_address() const { return last_address_; }

 private:
  // Opens the device, asks its last address (which sets the form of the requests, 64-bit in
  // a space past 4 GB) and maps the view at 0; false when the device does not open.
  bool Open() {
    if (OpenMemoryDevice() != NO_ERROR) return false;
    last_address_ = QueryLastAddress();
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
    return true;
  }

  os2::VirtualClock clock_;
  bool ok_ = false;
  std::string why_;
  PhysAddr last_address_ = 0;
};

// The byte value that occurs least in the memory, so that a memchr pass for it reads
// all of it (restarting after the few hits there are).
BYTE RarestByte(const BYTE* memory, size_t size) {
  std::vector<size_t> counts(256);
  for (size_t i = 0; i < size; ++i) ++counts[memory[i]];
  BYTE rarest = 0;
  for (int b = 1; b < 256; ++b) {
    if (counts[b] < counts[rarest]) rarest = static_cast<BYTE>(b);
  }
  return rarest;
}

// One memchr pass over the memory for value; the number of hits.
size_t MemchrPass(const BYTE* memory, size_t size, BYTE value) {
  size_t hits = 0;
  const BYTE* p = memory;
  const BYTE* end = memory + size;
  while (const void* hit = std::memchr(p, value, static_cast<size_t>(end - p))) {
    ++hits;
    p = static_cast<const BYTE*>(hit) + 1;
  }
  return hits;
}

// The lowest match wholly within start..end, by memmem.
std::optional<PhysAddr> PlainFind(const BYTE* memory, PhysAddr start, PhysAddr end,
                                  const Bytes& pattern) {
  const void* hit = memmem(memory + start, end - start + 1, pattern.data(), pattern.size());
  if (!hit) return std::nullopt;
  return static_cast<PhysAddr>(static_cast<const BYTE*>(hit) - memory);
}

// Times one row's search beside a memchr pass, after checking its answer against memmem.
void SearchBenchmark(benchmark::State& state, const SearchRow& row) {
  DriverSession session(row.setting);
  if (!session.ok()) {
    state.SkipWithError(session.why().c_str());
    return;
  }
  const BYTE* memory = session.Memory();
  const size_t memory_bytes = row.memory_bytes;
  const BYTE rarest = RarestByte(memory, memory_bytes);
  const std::optional<PhysAddr> want = PlainFind(memory, row.start, row.end, row.pattern);
  const SHORT length = static_cast<SHORT>(row.pattern.size());
  PhysAddr found = 0;
  USHORT matched = SearchPhysRange(row.start, row.end, row.pattern.data(), length, &found);
  if (matched != (want ? 1 : 0) || (want && found != *want)) {
    state.SkipWithError("the search disagrees with memmem");
    return;
  }
  const double covered = want ? *want - row.start + row.pattern.size() : row.end - row.start + 1.0;
  std::vector<double> search_s, memchr_s, ratios;
  for (auto _ : state) {
    double t0 = NowSeconds();
    benchmark::DoNotOptimize(MemchrPass(memory, memory_bytes, rarest));
    double t1 = NowSeconds();
    benchmark::DoNotOptimize(
        SearchPhysRange(row.start, row.end, row.pattern.data(), length, &found));
    double t2 = NowSeconds();
    memchr_s.push_back(t1 - t0);
    search_s.push_back(t2 - t1);
    ratios.push_back(covered / memory_bytes * (t1 - t0) / (t2 - t1));
    state.SetIterationTime(t2 - t1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(covered * static_cast<double>(state.iterations())));
  const double gbs = covered / Median(search_s) / 1e9;
  const double memchr_gbs = memory_bytes / Median(memchr_s) / 1e9;
  state.counters["GB/s"] = gbs;
  state.counters["memchr_GB/s"] = memchr_gbs;
  state.counters["vs_memchr"] = Median(ratios);
  char label[32];
  if (want) {
    std::snprintf(label, sizeof label, "found at %08lX", static_cast<unsigned long>(*want));
  } else {
    std::snprintf(label, sizeof label, "absent");
  }
  state.SetLabel(label);
}

// The pattern's bytes as hex pairs for a row's name.
std::string HexName(const Bytes& pattern) {
  std::string name;
  char pair[3];
  for (BYTE b : pattern) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    name += pair;
  }
  return name;
}

// An absent pattern of length bytes for memory over start..end: the first of the
// image's absent patterns, or variants of it, that the memory does not hold.
Bytes AbsentFrom(const BYTE* memory, PhysAddr start, PhysAddr end, int length) {
  Bytes pattern = AbsentPattern(length);
  for (int tries = 0; tries < 256 && PlainFind(memory, start, end, pattern); ++tries) {
    pattern[0] = static_cast<BYTE>(pattern[0] + 1);
  }
  return pattern;
}

// A zero-heavy pattern 00 00 00 xx that the memory does not hold over start..end.
Bytes ZeroHeavyAbsentFrom(const BYTE* memory, PhysAddr start, PhysAddr end) {
  Bytes pattern = {0x00, 0x00, 0x00, 0x01};
  while (PlainFind(memory, start, end, pattern) && pattern[3] != 0xFF) ++pattern[3];
  return pattern;
}

// Every row: the image through the file source, then the simulated PC.
std::vector<SearchRow> Rows() {
  std::vector<SearchRow> rows;
  const std::string file = "file:" + ImageFile();
  for (int length : {1, 2, 4, 8, 16}) {
    rows.push_back({"present/" + std::to_string(length), file, PresentPattern(length), 0, 0xFFFFFF});
    rows.push_back({"absent/" + std::to_string(length), file, AbsentPattern(length), 0, 0xFFFFFF});
  }
  rows.push_back({"zero-heavy present", file, ZeroHeavyPresent(), 0, 0xFFFFFF});
  rows.push_back({"zero-heavy absent", file, ZeroHeavyAbsent(), 0, 0xFFFFFF});
  // The simulated PC from 1 MB up, past the first copy of its ROM, so that its last bytes
  // lie only at the top of the space. Every byte value occurs in its first 4 MB, so it has
  // no 1-byte rows.
  kestrin::SimulatedPc pc;
  const BYTE* sim = pc.View().base;
  const PhysAddr start = 0x100000;
  for (int length : {2, 4, 8, 16}) {
    Bytes last(sim + kImageBytes - length, sim + kImageBytes);
    rows.push_back({"present/" + std::to_string(length), "sim", last, start, 0xFFFFFF});
    rows.push_back({"absent/" + std::to_string(length), "sim",
                    AbsentFrom(sim, start, 0xFFFFFF, length), start, 0xFFFFFF});
  }
  rows.push_back({"zero-heavy absent", "sim", ZeroHeavyAbsentFrom(sim, start, 0xFFFFFF), start,
                  0xFFFFFF});
  for (SearchRow& row : rows) {
    row.name = "Search/" + std::string(row.setting == "sim" ? "sim/" : "file/") + row.name +
               " " + HexName(row.pattern);
  }
  // 1 GB of a file: the image 64 times over, which holds no absent pattern either.
  const std::string gigabyte = "file:" + RepeatedImageFile(64);
  for (int length : {1, 8}) {
    Bytes pattern = AbsentPattern(length);
    rows.push_back({"Search/file 1 GB/absent/" + std::to_string(length) + " " + HexName(pattern),
                    gigabyte, pattern, 0, kGigabyte - 1, kGigabyte});
  }
  return rows;
}

// The driver's part of each chunk of a search: the release of one mapping and the map of
// the next, through the simulated PC, the chunks going round its 16 MB; ns_per_chunk is
// the mean time of the pair.
void ChunkRequestsBenchmark(benchmark::State& state) {
  DriverSession session("sim");
  if (!session.ok()) {
    state.SkipWithError(session.why().c_str());
    return;
  }
  PhysAddr address = 0;
  FARPTR ptr = 0;
  MemoryDeviceRequest(DEVFN_MAP, &ptr, &address);
  const double t0 = NowSeconds();
  for (auto _ : state) {
    MemoryDeviceRequest(DEVFN_UNMAP, &ptr, &address);
    address = (address + SEARCH_CHUNK_SIZE) % kImageBytes;
    MemoryDeviceRequest(DEVFN_MAP, &ptr, &address);
  }
  const double seconds = NowSeconds() - t0;
  MemoryDeviceRequest(DEVFN_UNMAP, &ptr, &address);
  state.counters["ns_per_chunk"] = seconds * 1e9 / static_cast<double>(state.iterations());
}

// A search of 256 MB that the simulated PC does not hold (above its 16 MB), where every
// chunk is one hole; ns_per_chunk is the search's time over its chunks.
void HoleChunksBenchmark(benchmark::State& state) {
  DriverSession session("sim");
  if (!session.ok()) {
    state.SkipWithError(session.why().c_str());
    return;
  }
  const PhysAddr start = 0x1000000;
  const PhysAddr end = 0x10FFFFFF;
  const BYTE pattern[] = {0x4D, 0x5A};
  const double chunks = std::ceil((end - start + 0.0) / SEARCH_CHUNK_SIZE);
  PhysAddr found = 0;
  const double t0 = NowSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SearchPhysRange(start, end, pattern, 2, &found));
  }
  const double seconds = NowSeconds() - t0;
  state.counters["ns_per_chunk"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * chunks);
}

// A space that the file source holds only in part: its file (written at first use), the
// space's last address, and the ranges of it that the file holds, first and last address.
struct HeldPartRow {
  std::string (*file)();
  PhysAddr last;
  std::vector<std::pair<PhysAddr, PhysAddr>> held;
  SearchDirection direction = SearchDirection::Forward;
};

// An absent pattern over the whole space beside the searches of the ranges the file holds,
// one after another, in the same iterations, all in the row's direction; vs_held is the
// median of the first's time over the second's.
void HeldPartBenchmark(benchmark::State& state, const HeldPartRow& row) {
  DriverSession session("file:" + row.file());
  if (!session.ok()) {
    state.SkipWithError(session.why().c_str());
    return;
  }
  const Bytes bytes = AbsentPattern(8);
  const SearchPattern pattern = ExactPattern(bytes.data(), static_cast<SHORT>(bytes.size()));
  PhysAddr found = 0;
  auto search = [&](PhysAddr first, PhysAddr last) {
    return SearchRange(first, last, pattern, row.direction, nullptr, &found);
  };
  if (search(0, row.last) != SearchOutcome::NotFound) {
    state.SkipWithError("the pattern is not absent");
    return;
  }
  std::vector<double> held_s, space_s, ratios;
  for (auto _ : state) {
    double t0 = NowSeconds();
    for (const auto& [first, last] : row.held) benchmark::DoNotOptimize(search(first, last));
    double t1 = NowSeconds();
    benchmark::DoNotOptimize(search(0, row.last));
    double t2 = NowSeconds();
    held_s.push_back(t1 - t0);
    space_s.push_back(t2 - t1);
    ratios.push_back((t2 - t1) / (t1 - t0));
    state.SetIterationTime(t2 - t1);
  }
  state.counters["held_ms"] = Median(held_s) * 1e3;
  state.counters["space_ms"] = Median(space_s) * 1e3;
  state.counters["vs_held"] = Median(ratios);
}

// The whole 4 GB space of a file of 128 MB (the image eight times over; everything past
// its end is a hole), and a sparse file of 64 GB that holds 1 GB (the image at the start of
// each GB).
HeldPartRow FourGbRow() {
  return {[] { return RepeatedImageFile(8); }, 0xFFFFFFFF, {{0, 8 * PhysAddr{kImageBytes} - 1}}};
}
HeldPartRow SixtyFourGbRow(SearchDirection direction) {
  constexpr int kPieces = 64;
  HeldPartRow row = {[] { return SparseImageFile(kPieces * kGigabyte, kPieces, kImageBytes); },
                     kPieces * kGigabyte - 1,
                     {},
                     direction};
  for (PhysAddr piece = 0; piece < row.last; piece += kGigabyte) {
    row.held.push_back({piece, piece + kImageBytes - 1});
  }
  return row;
}

// What the process keeps (VmRSS and VmPTE in MB) for opening the driver over setting and,
// when search says so, searching the whole space for an absent pattern; -1 when the
// driver does not open.
double Kept(const std::string& setting, bool search) {
  malloc_trim(0);
  const double before = StatusMb("VmRSS") + StatusMb("VmPTE");
  DriverSession session(setting);
  if (!session.ok()) return -1;
  const Bytes pattern = AbsentPattern(8);
  PhysAddr found = 0;
  if (search) {
    benchmark::DoNotOptimize(SearchPhysRange(0, session.last_address(), pattern.data(),
                                             static_cast<SHORT>(pattern.size()), &found));
  }
  return StatusMb("VmRSS") + StatusMb("VmPTE") - before;
}

// A sparse file of a terabyte that holds 64 MB (1 MB at the start of each 16 GB) beside a
// file of the same 64 MB: what opening each (and, when search says so, searching its
// whole space) keeps, in the same iterations; added_MB is the median of the first's less
// the second's.
void TerabyteKeepsBenchmark(benchmark::State& state, bool search) {
  constexpr uint64_t kTerabyte = uint64_t{1} << 40;
  constexpr int kPieces = 64;
  const std::string file = "file:" + RepeatedImageFile(4);
  const std::string terabyte = "file:" + SparseImageFile(kTerabyte, kPieces, 1 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // large blocks are given back when freed
  std::vector<double> file_mb, terabyte_mb, added_mb;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    file_mb.push_back(Kept(file, search));
    terabyte_mb.push_back(Kept(terabyte, search));
    if (file_mb.back() < 0 || terabyte_mb.back() < 0) {
      state.SkipWithError("the driver did not open a file");
      return;
    }
    added_mb.push_back(terabyte_mb.back() - file_mb.back());
    state.SetIterationTime(NowSeconds() - t0);
  }
  state.counters["file_MB"] = Median(file_mb);
  state.counters["terabyte_MB"] = Median(terabyte_mb);
  state.counters["added_MB"] = Median(added_mb);
}

// The search of a file of 128 MB (the image eight times over) right after the source is
// opened, as the first search of a file is: its pages are in the host's cache but not yet
// mapped by the viewer. GB/s is its 128 MB over the search's median time.
void FirstSearchBenchmark(benchmark::State& state) {
  const std::string setting = "file:" + RepeatedImageFile(8);
  const Bytes pattern = AbsentPattern(8);
  const uint64_t held = 8 * uint64_t{kImageBytes};
  std::vector<double> search_s;
  for (auto _ : state) {
    DriverSession session(setting);
    if (!session.ok()) {
      state.SkipWithError(session.why().c_str());
      return;
    }
    PhysAddr found = 0;
    const double t0 = NowSeconds();
    benchmark::DoNotOptimize(SearchPhysRange(0, static_cast<PhysAddr>(held - 1), pattern.data(),
                                             static_cast<SHORT>(pattern.size()), &found));
    const double t1 = NowSeconds();
    search_s.push_back(t1 - t0);
    state.SetIterationTime(t1 - t0);
  }
  state.counters["GB/s"] = held / Median(search_s) / 1e9;
}

// The random file mapped once for the memchr pass, its pages in, kept for the run.
const BYTE* RandomGigabyteMemory() {
  static const BYTE* memory = [] {
    const int fd = open(RandomGigabyteFile().c_str(), O_RDONLY | O_CLOEXEC);
    void* at = fd < 0 ? MAP_FAILED
                      : mmap(nullptr, kGigabyte, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (fd >= 0) close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<const BYTE*>(at);
  }();
  return memory;
}

// A pattern of length bytes that the random file does not hold: random bytes (the same
// for the same length) ending in the byte it holds nowhere.
Bytes RandomAbsentPattern(int length) {
  std::mt19937 random(static_cast<uint32_t>(length));
  Bytes pattern(static_cast<size_t>(length));
  for (BYTE& b : pattern) b = static_cast<BYTE>(random());
  pattern.back() = kRandomAbsent;
  return pattern;
}

// One row over the random gigabyte: the pattern's length, the direction and the threads.
struct RandomRow {
  int length;
  SearchDirection direction;
  int threads;
};

// Times the search of the random gigabyte (through the driver's file source) beside one
// memchr pass over the same bytes in the same iterations. vs_memchr is the search's speed
// over the pass's (the median over iterations), time_vs_memchr its time over the pass's;
// cpu_ms and memchr_cpu_ms the CPU time of the process's threads during each (medians).
void RandomSearchBenchmark(benchmark::State& state, const RandomRow& row) {
  DriverSession session("file:" + RandomGigabyteFile());
  const BYTE* memory = RandomGigabyteMemory();
  if (!session.ok() || !memory) {
    state.SkipWithError(session.ok() ? "cannot map the random file" : session.why().c_str());
    return;
  }
  const Bytes bytes = RandomAbsentPattern(row.length);
  const SearchPattern pattern = ExactPattern(bytes.data(), static_cast<SHORT>(bytes.size()));
  const int threads_before = SearchThreads();
  SetSearchThreads(row.threads);
  std::vector<double> search_s, memchr_s, ratios, search_cpu_s, memchr_cpu_s;
  PhysAddr found = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const double t0 = NowSeconds();
    benchmark::DoNotOptimize(MemchrPass(memory, kGigabyte, kRandomAbsent));
    const double t1 = NowSeconds();
    const double cpu1 = ProcessCpuSeconds();
    const SearchOutcome outcome =
        SearchRange(0, kGigabyte - 1, pattern, row.direction, nullptr, &found);
    const double t2 = NowSeconds();
    const double cpu2 = ProcessCpuSeconds();
    if (outcome != SearchOutcome::NotFound) {
      state.SkipWithError("the pattern is not absent");
      break;
    }
    memchr_s.push_back(t1 - t0);
    search_s.push_back(t2 - t1);
    memchr_cpu_s.push_back(cpu1 - cpu0);
    search_cpu_s.push_back(cpu2 - cpu1);
    ratios.push_back((t1 - t0) / (t2 - t1));
    state.SetIterationTime(t2 - t1);
  }
  SetSearchThreads(threads_before);
  state.counters["ms"] = Median(search_s) * 1e3;
  state.counters["memchr_ms"] = Median(memchr_s) * 1e3;
  state.counters["vs_memchr"] = Median(ratios);
  state.counters["time_vs_memchr"] = Median(search_s) / Median(memchr_s);
  state.counters["cpu_ms"] = Median(search_cpu_s) * 1e3;
  state.counters["memchr_cpu_ms"] = Median(memchr_cpu_s) * 1e3;
}

// The wall time of one run of ripgrep counting the text in the file, its output thrown
// away; a negative number when it cannot be run. The text and the path are arguments of
// their own, never a shell's.
double RipgrepSeconds(const std::string& text, const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"rg", "-c", "-a", "-F", "--", text, path};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const double t0 = NowSeconds();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 1) {
    return -1;
  }
  return NowSeconds() - t0;
}

// A 12-character text over the random gigabyte: the search (all threads and one) beside
// ripgrep's whole process over the same file and one memchr pass, in the same iterations.
void RandomTextBenchmark(benchmark::State& state) {
  const std::string text = "QUANDREL-ABS";
  DriverSession session("file:" + RandomGigabyteFile());
  const BYTE* memory = RandomGigabyteMemory();
  if (!session.ok() || !memory) {
    state.SkipWithError("cannot open the random file");
    return;
  }
  const SearchPattern pattern = ExactPattern(reinterpret_cast<const BYTE*>(text.data()),
                                             static_cast<SHORT>(text.size()));
  const int threads_before = SearchThreads();
  std::vector<double> all_s, one_s, rg_s, memchr_s;
  PhysAddr found = 0;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    benchmark::DoNotOptimize(MemchrPass(memory, kGigabyte, kRandomAbsent));
    const double t1 = NowSeconds();
    SetSearchThreads(DefaultSearchThreads());
    SearchRange(0, kGigabyte - 1, pattern, SearchDirection::Forward, nullptr, &found);
    const double t2 = NowSeconds();
    SetSearchThreads(1);
    SearchRange(0, kGigabyte - 1, pattern, SearchDirection::Forward, nullptr, &found);
    const double t3 = NowSeconds();
    const double rg = RipgrepSeconds(text, RandomGigabyteFile());
    if (rg < 0) {
      state.SkipWithError("ripgrep (rg) is not installed or failed: apt-get install ripgrep");
      break;
    }
    memchr_s.push_back(t1 - t0);
    all_s.push_back(t2 - t1);
    one_s.push_back(t3 - t2);
    rg_s.push_back(rg);
    state.SetIterationTime(t2 - t1);
  }
  SetSearchThreads(threads_before);
  state.counters["all_threads_ms"] = Median(all_s) * 1e3;
  state.counters["one_thread_ms"] = Median(one_s) * 1e3;
  state.counters["rg_ms"] = Median(rg_s) * 1e3;
  state.counters["memchr_ms"] = Median(memchr_s) * 1e3;
}

// The places at which the changed gigabyte differs from the random one: either side of a
// 4 KB edge and a few more, all between 512 MB and 768 MB.
constexpr uint64_t kChangedPlaces[] = {0x20000000, 0x20000FFF, 0x20001000, 0x20123456,
                                       0x2FFFFFFF};

// The path of a file of the random gigabyte's bytes with those at kChangedPlaces changed,
// written at first use and removed when the benchmarks end; "" when the random file
// cannot be mapped.
const std::string& ChangedGigabyteFile() {
  static std::unique_ptr<TempFile> file;
  static const std::string none;
  if (file) return file->path();
  const BYTE* memory = RandomGigabyteMemory();
  if (!memory) return none;
  file = std::make_unique<TempFile>(Bytes());
  for (uint64_t at = 0; at < kGigabyte; at += kImageBytes) {
    file->WriteAt(at, memory + at, kImageBytes);
  }
  for (uint64_t at : kChangedPlaces) {
    const BYTE changed = static_cast<BYTE>(memory[at] ^ 0x5A);
    file->WriteAt(at, &changed, 1);
  }
  return file->path();
}

// A file mapped read-only with its pages in, kept for the run; null when it cannot be.
const BYTE* MappedGigabyte(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  void* at = fd < 0 ? MAP_FAILED
                    : mmap(nullptr, kGigabyte, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (fd >= 0) close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<const BYTE*>(at);
}

// One memcmp pass over length bytes of a and b in pieces of 1 MB; the pieces that differ.
int MemcmpPass(const BYTE* a, const BYTE* b, uint64_t length) {
  int differing = 0;
  for (uint64_t at = 0; at < length; at += 1 << 20) {
    differing += std::memcmp(a + at, b + at, std::min<uint64_t>(1 << 20, length - at)) != 0;
  }
  return differing;
}

// What a difference row does: F6's scan from 0 up, F7's from the top down, or F4's summary.
enum class DifferenceWalk { kNext, kPrevious, kSummary };

// One row over the two gigabytes: the walk and the threads.
struct DifferenceRow {
  DifferenceWalk walk;
  int threads;
};

// Times the difference scan of the random gigabyte against the changed one (the driver's
// file source, the changed file the reference) beside one memcmp pass over the same bytes
// (those the scan covers, to the difference it finds) of the two files mapped once with
// their pages in, in the same iterations. vs_memcmp is the scan's speed over the pass's
// (the median over iterations).
void DifferenceBenchmark(benchmark::State& state, const DifferenceRow& row) {
  const std::string& changed = ChangedGigabyteFile();
  static const BYTE* random = RandomGigabyteMemory();
  static const BYTE* other = changed.empty() ? nullptr : MappedGigabyte(changed);
  DriverSession session("file:" + RandomGigabyteFile(), "file:" + changed);
  if (!session.ok() || !random || !other) {
    state.SkipWithError(session.ok() ? "cannot map the two files" : session.why().c_str());
    return;
  }
  const uint64_t first = kChangedPlaces[0];
  const uint64_t last = kChangedPlaces[std::size(kChangedPlaces) - 1];
  const uint64_t from = row.walk == DifferenceWalk::kPrevious ? last : 0;
  const uint64_t bytes = row.walk == DifferenceWalk::kNext       ? first + 1
                         : row.walk == DifferenceWalk::kPrevious ? kGigabyte - last
                                                                 : kGigabyte;
  const int threads_before = SearchThreads();
  SetSearchThreads(row.threads);
  std::vector<double> scan_s, memcmp_s, ratios;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    benchmark::DoNotOptimize(MemcmpPass(random + from, other + from, bytes));
    const double t1 = NowSeconds();
    PhysAddr found = 0;
    DifferenceSummary summary = {};
    const SearchOutcome outcome =
        row.walk == DifferenceWalk::kSummary
            ? SummariseDifferences(0, kGigabyte - 1, nullptr, &summary)
            : FindDifference(0, kGigabyte - 1,
                             row.walk == DifferenceWalk::kNext ? SearchDirection::Forward
                                                               : SearchDirection::Backward,
                             nullptr, &found);
    const double t2 = NowSeconds();
    const bool right = row.walk == DifferenceWalk::kSummary
                           ? summary.bytes == std::size(kChangedPlaces)
                           : found == (row.walk == DifferenceWalk::kNext ? first : last);
    if (outcome != SearchOutcome::Found || !right) {
      state.SkipWithError("the scan did not find the changed bytes");
      break;
    }
    memcmp_s.push_back(t1 - t0);
    scan_s.push_back(t2 - t1);
    ratios.push_back((t1 - t0) / (t2 - t1));
    state.SetIterationTime(t2 - t1);
  }
  SetSearchThreads(threads_before);
  state.counters["MB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["ms"] = Median(scan_s) * 1e3;
  state.counters["memcmp_ms"] = Median(memcmp_s) * 1e3;
  state.counters["vs_memcmp"] = Median(ratios);
}

}  // namespace

// One benchmark per row, timed by the search alone; then the cost of a chunk and of a
// space mostly not held, a first search, and the spaces past 4 GB.
void RegisterSearchBenchmarks() {
  for (const SearchRow& row : Rows()) {
    benchmark::RegisterBenchmark(row.name.c_str(), SearchBenchmark, row)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.3);
  }
  benchmark::RegisterBenchmark("Search/chunk/unmap and map", ChunkRequestsBenchmark)
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("Search/chunk/unheld 256 MB", HoleChunksBenchmark)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Search/4 GB space, 128 MB held", HeldPartBenchmark, FourGbRow())
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.3);
  benchmark::RegisterBenchmark("Search/file 128 MB, first search after the open",
                               FirstSearchBenchmark)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.3);
  benchmark::RegisterBenchmark("Search/64 GB space, 1 GB held", HeldPartBenchmark,
                               SixtyFourGbRow(SearchDirection::Forward))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("Search/64 GB space, 1 GB held, backward", HeldPartBenchmark,
                               SixtyFourGbRow(SearchDirection::Backward))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  for (int threads : {1, DefaultSearchThreads()}) {
    for (SearchDirection direction : {SearchDirection::Forward, SearchDirection::Backward}) {
      for (int length = 1; length <= 16; ++length) {
        const std::string name = "Search/random 1 GB/" +
                                 std::string(direction == SearchDirection::Forward ? "forward"
                                                                                   : "backward") +
                                 "/threads:" + std::to_string(threads) + "/" +
                                 std::to_string(length);
        benchmark::RegisterBenchmark(name.c_str(), RandomSearchBenchmark,
                                     RandomRow{length, direction, threads})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
      }
    }
  }
  benchmark::RegisterBenchmark("Search/random 1 GB/text of 12, beside ripgrep", RandomTextBenchmark)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  const std::pair<DifferenceWalk, const char*> walks[] = {
      {DifferenceWalk::kNext, "next"},
      {DifferenceWalk::kPrevious, "previous"},
      {DifferenceWalk::kSummary, "summary"}};
  for (int threads : {1, DefaultSearchThreads()}) {
    for (const auto& [walk, name] : walks) {
      const std::string row = std::string("Difference/two 1 GB files, 5 places/") + name +
                              "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(row.c_str(), DifferenceBenchmark, DifferenceRow{walk, threads})
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
    }
  }
  for (bool search : {false, true}) {
    benchmark::RegisterBenchmark(search ? "Space/terabyte holding 64 MB/opened and searched"
                                        : "Space/terabyte holding 64 MB/opened",
                                 TerabyteKeepsBenchmark, search)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
}

}  // namespace bench
