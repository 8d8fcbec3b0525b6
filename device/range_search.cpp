// The range search over the device's mappings.
//
// Each chunk's bytes are scanned by pattern_scan.h, which compares two of the pattern's
// bytes at 32 or 16 positions at a time whatever the memory holds. A range of
// SEARCH_SPLIT_POSITIONS or more is scanned by several threads in rounds: this thread maps
// and resolves a round of chunks, the threads scan contiguous parts of it, and this thread
// releases them and polls. The threads are the C++ library's (std::thread), as memchr is
// its; they read plain memory only and end before the search returns.
#include "device/range_search.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "device/pattern_scan.h"
#include "device/search_rounds.h"

namespace {

// The positions from a pointer on whose bytes lie wholly inside the unheld run there (a
// hole of 0xFF or zeros not stored), for a pattern of length bytes: they all read the
// same, so either every one of them matches or none does.
struct RunPositions {
  uint64_t inside;
  bool matchesFirst;  // the pattern matches inside the run
  BYTE fill;          // what the run's bytes read
};

// Asks UnheldSpan once about the run at the pointer.
RunPositions PositionsInRun(FARPTR at, const ScanPlan& plan) {
  BYTE fill = 0xFF;
  const uint64_t span = UnheldSpan(at, &fill);
  if (span < plan.length) return {0, false, fill};
  return {span - plan.length + 1, PlanMatchesFill(plan, fill), fill};
}

// What the scan of one chunk needs, found through the platform by the thread that mapped
// it: its bytes (null when there is nothing to read), its positions, and how many of them
// at its start lie wholly inside an unheld run, and whether those match.
struct ChunkScan {
  const BYTE* bytes = nullptr;
  ULONG n = 0;
  ULONG inRun = 0;
  bool runMatches = false;
};

// Resolves the chunk's n + length - 1 bytes once and asks about the run at its start.
ChunkScan PrepareChunk(FARPTR chunk, ULONG n, const ScanPlan& plan) {
  const uint64_t window = static_cast<uint64_t>(n) + plan.length - 1;
  if (plan.length == 0 || n == 0 || window > UINT32_MAX) return {};
  const BYTE* bytes = ResolveFarPtr(chunk, static_cast<ULONG>(window));
  if (!bytes) return {};
  const RunPositions run = PositionsInRun(chunk, plan);
  const ULONG inRun = static_cast<ULONG>(std::min<uint64_t>(run.inside, n));
  return {bytes, n, inRun, run.matchesFirst && inRun > 0};
}

// The first match among the chunk's positions in the search's direction, or scan.n when
// there is none: the positions inside the run at its start are not read. Calls nothing of
// the platform.
ULONG ScanPrepared(const ChunkScan& scan, const ScanPlan& plan, bool backward) {
  if (!scan.bytes) return scan.n;
  if (scan.runMatches && !backward) return 0;
  const ULONG rest = scan.n - scan.inRun;
  const ULONG p = rest == 0 ? 0 : ScanPositions(scan.bytes + scan.inRun, rest, plan, backward);
  if (p < rest) return scan.inRun + p;
  return scan.runMatches ? scan.inRun - 1 : scan.n;
}

// One chunk of a round: the address it was mapped at, its pointer and its scan.
struct RoundChunk {
  PhysAddr base;
  FARPTR ptr;
  ChunkScan scan;
};

// The first match of a round in search order: the chunk's place and the position in it.
struct RoundMatch {
  size_t chunk = SIZE_MAX;
  ULONG position = 0;
};


// The bytes the scan of the round's chunks reads: what lies outside their runs.
uint64_t RoundReads(const std::vector<RoundChunk>& chunks) {
  uint64_t bytes = 0;
  for (const RoundChunk& chunk : chunks) {
    if (chunk.scan.bytes) bytes += chunk.scan.n - chunk.scan.inRun;
  }
  return bytes;
}

// Scans the round's chunks in contiguous parts, one a thread of the crew, started at the
// first round that needs them (all on this thread when the round reads fewer than
// kSplitRoundBytes); the first part in search order with a match gives the first match.
// A part stops at its own first match, or once a part before it has found one.
RoundMatch ScanRound(Crew& crew, const std::vector<RoundChunk>& chunks, const ScanPlan& plan,
                     bool backward) {
  std::vector<ULONG> positions(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) positions[i] = chunks[i].scan.n;
  RunInParts(crew, RoundReads(chunks) >= kSplitRoundBytes, chunks.size(), [&](size_t i) {
    positions[i] = ScanPrepared(chunks[i].scan, plan, backward);
    return positions[i] != chunks[i].scan.n;
  });
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (positions[i] != chunks[i].scan.n) return {i, positions[i]};
  }
  return {};
}

// The number of threads a search of many positions runs on.
int searchThreads = DefaultSearchThreads();

// Counts of positions in 128 bits.
__extension__ typedef __int128 WideCount;

// What a search is given and where it stands.
struct SearchWalk {
  PhysAddr start;
  const ScanPlan& plan;
  bool forward;
  bool skipsRuns;  // in a space of 64-bit requests: a chunk may stand for a run
  const SearchProgress* progress;
  uint64_t total;      // positions in all
  uint64_t positions;  // positions left
  // The mapping of the next chunk that the walk on one thread made and handed on.
  FARPTR handedPtr = 0;
  bool handed = false;
};

// The positions that the chunk of n positions at base (mapped at ptr) stands for without
// being scanned: 0 when it is to be scanned. In a space of 64-bit requests, where its
// positions lie wholly in an unheld run that the pattern does not match: forward, the
// run's positions from base on (when more than the chunk's); backward, those from the
// run's start below base (RunStartBelow) to the chunk's last. Never more than are left.
uint64_t PositionsStoodFor(const SearchWalk& walk, FARPTR ptr, PhysAddr base, uint64_t n) {
  if (!walk.skipsRuns) return 0;
  const RunPositions run = PositionsInRun(ptr, walk.plan);
  if (run.matchesFirst) return 0;
  if (walk.forward) return run.inside > n ? std::min(run.inside, walk.positions) : 0;
  if (run.inside < n) return 0;
  const auto reachesBase = [&](PhysAddr at) {
    return RunReaches(kShownWindows, at, base, run.fill);
  };
  return base + n - RunStartBelow(base, walk.start, reachesBase);
}

// The search in rounds on several threads, from the start up (Forward) or from the end
// down; the first round with a match gives it.
SearchOutcome SearchInRounds(SearchWalk& walk, Crew& crew, PhysAddr* found) {
  std::vector<RoundChunk> chunks;
  chunks.reserve(SEARCH_ROUND_CHUNKS);
  *found = 0;
  const PhysAddr top = HighestMapAddress(MemoryDeviceForm());
  PhysAddr after = walk.start;  // where the mapping after the last chunk goes, as on one thread
  bool matched = false;
  while (walk.positions != 0) {
    chunks.clear();
    while (chunks.size() < SEARCH_ROUND_CHUNKS && walk.positions != 0) {
      uint64_t n = std::min<uint64_t>(walk.positions, SEARCH_CHUNK_SIZE);
      const PhysAddr base = walk.forward ? walk.start + (walk.total - walk.positions)
                                         : walk.start + (walk.positions - n);
      RoundChunk chunk = {base, walk.handedPtr, {}};
      PhysAddr mapped = base;
      if (!walk.handed) MemoryDeviceRequest(DEVFN_MAP, &chunk.ptr, &mapped);
      walk.handed = false;
      const uint64_t stood = PositionsStoodFor(walk, chunk.ptr, base, n);
      if (stood != 0) {
        n = stood;
      } else {
        chunk.scan = PrepareChunk(chunk.ptr, static_cast<ULONG>(n), walk.plan);
      }
      chunks.push_back(chunk);
      walk.positions -= n;
      after = walk.forward ? (n >= top || base > top - n ? top : base + n) : walk.start;
    }
    const RoundMatch match = ScanRound(crew, chunks, walk.plan, !walk.forward);
    for (RoundChunk& chunk : chunks) {
      PhysAddr mapped = chunk.base;
      MemoryDeviceRequest(DEVFN_UNMAP, &chunk.ptr, &mapped);
    }
    if (match.chunk != SIZE_MAX) {
      *found = chunks[match.chunk].base + match.position;
      matched = true;
      break;
    }
    if (walk.progress && walk.positions != 0 &&
        walk.progress->poll(walk.progress->context, PercentDone(walk.total, walk.positions)) == 0) {
      return SearchOutcome::Cancelled;
    }
  }
  FARPTR last = 0;
  MemoryDeviceRequest(DEVFN_MAP, &last, &after);
  MemoryDeviceRequest(DEVFN_UNMAP, &last, &after);
  return matched ? SearchOutcome::Found : SearchOutcome::NotFound;
}

// The search on this thread alone, chunk after chunk, each mapped, scanned and released
// in turn, the next mapped before the poll, and one mapping more after the last; it stops
// with NotFound and positions left once it has scanned scans chunks (a chunk that stands
// for a run is not counted), handing the next chunk's mapping on in walk.
SearchOutcome SearchInChunks(SearchWalk& walk, uint64_t scans, PhysAddr* found) {
  const PhysAddr top = HighestMapAddress(MemoryDeviceForm());
  // The first chunk's base: the range's start, or the start of its last chunk.
  auto baseOf = [&](uint64_t left) {
    return walk.forward ? walk.start
                        : walk.start + (left - std::min<uint64_t>(left, SEARCH_CHUNK_SIZE));
  };
  PhysAddr chunkBase = baseOf(walk.positions);
  FARPTR chunkPtr = 0;
  MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
  bool matched = false;
  bool cancelled = false;
  ULONG matchOffset = 0;
  PhysAddr scannedBase = walk.start;
  while (walk.positions != 0 && !matched && !cancelled && scans != 0) {
    uint64_t n = std::min<uint64_t>(walk.positions, SEARCH_CHUNK_SIZE);
    const uint64_t stood = PositionsStoodFor(walk, chunkPtr, chunkBase, n);
    if (stood != 0) {
      n = stood;
    } else {
      const ChunkScan scan = PrepareChunk(chunkPtr, static_cast<ULONG>(n), walk.plan);
      const ULONG p = ScanPrepared(scan, walk.plan, !walk.forward);
      matched = scan.bytes && p < scan.n;
      matchOffset = OFFSETOF(chunkPtr) + p;
      --scans;
    }
    walk.positions -= n;
    scannedBase = chunkBase;
    MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
    // Past the last position of a space the next chunk may begin beyond what a request
    // can carry (2^32 in a space of 32-bit requests); its mapping, made only to be
    // released, stays at the highest address a request carries.
    if (walk.forward) {
      chunkBase = n >= top || chunkBase > top - n ? top : chunkBase + n;
    } else {
      chunkBase = baseOf(walk.positions);
    }
    MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
    if (walk.progress && !matched && walk.positions != 0) {
      cancelled = walk.progress->poll(walk.progress->context,
                                      PercentDone(walk.total, walk.positions)) == 0;
    }
  }
  *found = matched ? scannedBase + matchOffset : 0;
  if (!matched && !cancelled && walk.positions != 0) {
    walk.handedPtr = chunkPtr;
    walk.handed = true;
    return SearchOutcome::NotFound;
  }
  MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
  if (cancelled) return SearchOutcome::Cancelled;
  return matched ? SearchOutcome::Found : SearchOutcome::NotFound;
}

}  // namespace

// Finds the lowest match among the chunk's positions through one resolution of its bytes,
// past the positions that lie wholly in an unheld run at the chunk's start.
USHORT ScanChunk(FARPTR chunk, ULONG n, const BYTE* pattern, SHORT length, ULONG* offset) {
  if (length <= 0 || length > SEARCH_PATTERN_MAX) return 0;
  const ScanPlan plan = PlanScan(ExactPattern(pattern, length));
  const ChunkScan scan = PrepareChunk(chunk, n, plan);
  const ULONG p = ScanPrepared(scan, plan, false);
  if (!scan.bytes || p == scan.n) return 0;
  *offset = OFFSETOF(chunk) + p;
  return 1;
}

// The pattern of exact bytes.
SearchPattern ExactPattern(const BYTE* bytes, SHORT length) {
  SearchPattern pattern{};
  pattern.length = length;
  for (SHORT i = 0; i < length; ++i) {
    pattern.bytes[i] = bytes[i];
    pattern.care[i] = 1;
  }
  return pattern;
}

// Counts the positions, then walks the range on this thread, or on several in rounds when
// it holds SEARCH_SPLIT_POSITIONS or more.
SearchOutcome SearchRange(PhysAddr start, PhysAddr end, const SearchPattern& pattern,
                          SearchDirection direction, const SearchProgress* progress,
                          PhysAddr* found) {
  const SHORT length = pattern.length;
  // The number of positions p with start <= p and p + length - 1 <= end, counted in 128
  // bits: across the whole 64-bit range of a linear space it would be 2^64, and the last
  // position, which no mapping reaches, is left out.
  const WideCount count = static_cast<WideCount>(end) - static_cast<WideCount>(start) - length + 2;
  const uint64_t positions_max = ~uint64_t{0};
  const uint64_t total = count <= 0                        ? 0
                         : count > WideCount{positions_max} ? positions_max
                                                            : static_cast<uint64_t>(count);
  const bool forward = direction == SearchDirection::Forward;
  const ScanPlan plan = PlanScan(pattern);
  const bool skipsRuns = length > 0 && MemoryDeviceForm() == RequestForm::Wide;
  SearchWalk walk = {start, plan, forward, skipsRuns, progress, total, total};
  const bool split = searchThreads > 1 && length > 0 && total >= SEARCH_SPLIT_POSITIONS;
  const SearchOutcome alone = SearchInChunks(walk, split ? SEARCH_SOLO_CHUNKS : UINT64_MAX, found);
  if (alone != SearchOutcome::NotFound || walk.positions == 0) return alone;
  Crew crew(searchThreads - 1);
  return SearchInRounds(walk, crew, found);
}

// The exact pattern forward, without progress.
USHORT SearchPhysRange(PhysAddr start, PhysAddr end, const BYTE* pattern, SHORT length,
                       PhysAddr* found) {
  return SearchRange(start, end, ExactPattern(pattern, length), SearchDirection::Forward,
                     nullptr, found) == SearchOutcome::Found;
}

void SetSearchThreads(int threads) {
  searchThreads = std::clamp(threads, 1, SEARCH_THREADS_MAX);
}

int SearchThreads() { return searchThreads; }

// std::thread's count of the hardware's threads.
int DefaultSearchThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, SEARCH_THREADS_MAX));
}

// One digit from 1 to 8, nothing else.
bool ParseSearchThreads(PCSZ value, int* threads) {
  if (!value || value[0] < '1' || value[0] > '0' + SEARCH_THREADS_MAX || value[1] != '\0') {
    return false;
  }
  *threads = value[0] - '0';
  return true;
}

void ReadSearchThreadsSetting() {
  PSZ value = nullptr;
  int threads = DefaultSearchThreads();
  if (DosScanEnv("QUANDREL_SEARCH_THREADS", &value) == NO_ERROR) ParseSearchThreads(value, &threads);
  SetSearchThreads(threads);
}
