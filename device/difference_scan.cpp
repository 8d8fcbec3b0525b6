// The difference scan over windows of the space shown and of the reference.
//
// This thread maps a round of chunks of both, each chunk within one 64 KB block of the
// space, passes over the runs both sides leave unheld alike, and hands the rest to the
// crew (search_rounds.h), whose threads compare contiguous parts of the round with memcmp;
// then it releases the round and polls.
#include "device/difference_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/search_rounds.h"

namespace {

// The chunks lie within blocks of this size, aligned at it: one window of either side.
constexpr uint64_t kBlockBytes = 0x10000;

// One chunk of a round: where it lies, its windows of both sides, their bytes, and what
// differs in it once compared.
struct DiffChunk {
  PhysAddr base;
  ULONG length;
  FARPTR shown;
  FARPTR reference;
  const BYTE* a;
  const BYTE* b;
  DifferenceSummary found;
};

// What a walk is given and where it stands: the left bytes still to compare are the range's
// last ones (forward) or its first ones (backward).
struct DiffWalk {
  PhysAddr start;
  PhysAddr end;
  bool forward;
  bool wholeRange;  // a summary: every chunk compared, none stops the walk
  const SearchProgress* progress;
  uint64_t total;
  uint64_t left;
};

// The lowest byte left (forward) or the lowest byte of the chunk that ends at the highest
// byte left (backward), as base and length within one block.
void NextChunk(const DiffWalk& walk, PhysAddr* base, ULONG* length) {
  if (walk.forward) {
    *base = walk.end - walk.left + 1;
    const uint64_t toBlockEnd = kBlockBytes - (*base & (kBlockBytes - 1));
    *length = static_cast<ULONG>(std::min(toBlockEnd, walk.left));
  } else {
    const PhysAddr top = walk.start + walk.left - 1;
    const uint64_t fromBlockStart = (top & (kBlockBytes - 1)) + 1;
    *length = static_cast<ULONG>(std::min(fromBlockStart, walk.left));
    *base = top - *length + 1;
  }
}

// The bytes from the chunk's base on that both windows leave unheld alike (the same fill),
// up to the range's bytes left in the walk's direction: 0 when a side holds its first
// byte, or when the fills differ.
uint64_t UnheldAlike(const DiffChunk& chunk, BYTE* fill) {
  BYTE fillA = 0xFF;
  BYTE fillB = 0xFF;
  const uint64_t spanA = UnheldSpan(chunk.shown, &fillA);
  const uint64_t spanB = UnheldSpan(chunk.reference, &fillB);
  if (fillA != fillB) return 0;
  *fill = fillA;
  return std::min(spanA, spanB);
}

// The bytes the chunk just mapped stands for without being read, 0 when it is to be read:
// forward, the run both sides leave unheld alike from its base, when it covers the chunk;
// backward, when the run covers the chunk, from the run's start below it (found to within a
// chunk) to the chunk's last byte. Never more than are left.
uint64_t BytesStoodFor(const DiffWalk& walk, const DiffChunk& chunk) {
  BYTE fill = 0xFF;
  const uint64_t span = UnheldAlike(chunk, &fill);
  if (span < chunk.length) return 0;
  if (walk.forward) return std::min(span, walk.left);
  const PhysAddr base = chunk.base;
  const auto reachesBase = [&](PhysAddr at) {
    return RunReaches(kShownWindows, at, base, fill) &&
           RunReaches(kReferenceWindows, at, base, fill);
  };
  return base + chunk.length - RunStartBelow(base, walk.start, reachesBase);
}

// Maps the chunk's windows of both sides at its base.
void MapChunk(DiffChunk* chunk) {
  PhysAddr shownAt = chunk->base;
  PhysAddr referenceAt = chunk->base;
  MemoryDeviceRequest(DEVFN_MAP, &chunk->shown, &shownAt);
  ReferenceRequest(DEVFN_MAP_REFERENCE64, &chunk->reference, &referenceAt);
}

// Releases the chunk's windows.
void UnmapChunk(DiffChunk* chunk) {
  PhysAddr shownAt = chunk->base;
  PhysAddr referenceAt = chunk->base;
  MemoryDeviceRequest(DEVFN_UNMAP, &chunk->shown, &shownAt);
  ReferenceRequest(DEVFN_UNMAP_REFERENCE64, &chunk->reference, &referenceAt);
}

// Compares the round's chunks in parts (RunInParts), on the crew when the round reads
// kSplitRoundBytes or more; unless the walk is a summary, a chunk that differs is a find.
void CompareRound(Crew& crew, std::vector<DiffChunk>& chunks, bool wholeRange) {
  uint64_t reads = 0;
  for (const DiffChunk& chunk : chunks) reads += chunk.a && chunk.b ? chunk.length : 0;
  RunInParts(crew, reads >= kSplitRoundBytes, chunks.size(), [&](size_t i) {
    DiffChunk& chunk = chunks[i];
    if (!chunk.a || !chunk.b) return false;
    chunk.found = CompareBytes(chunk.a, chunk.b, chunk.length, chunk.base);
    return !wholeRange && chunk.found.bytes != 0;
  });
}

// Adds what a chunk found to what the walk found before it, in the walk's direction.
void Accumulate(DifferenceSummary* total, const DifferenceSummary& chunk, bool forward) {
  if (chunk.bytes == 0) return;
  if (total->bytes == 0) {
    *total = chunk;
    return;
  }
  total->bytes += chunk.bytes;
  total->pages += chunk.pages;
  if (forward) {
    total->last = chunk.last;
  } else {
    total->first = chunk.first;
  }
}

// The walk in rounds, each a chunk at first and twice as many each time up to
// SEARCH_ROUND_CHUNKS, so that a difference near the start costs few mappings. A walk that
// is no summary ends at the first round with a difference.
SearchOutcome WalkDifferences(DiffWalk& walk, DifferenceSummary* summary) {
  *summary = {};
  Crew crew(SearchThreads() - 1);
  std::vector<DiffChunk> chunks;
  chunks.reserve(SEARCH_ROUND_CHUNKS);
  size_t roundChunks = 1;
  while (walk.left != 0) {
    chunks.clear();
    for (size_t examined = 0; examined < roundChunks && walk.left != 0; ++examined) {
      DiffChunk chunk = {};
      NextChunk(walk, &chunk.base, &chunk.length);
      MapChunk(&chunk);
      const uint64_t stood = BytesStoodFor(walk, chunk);
      if (stood != 0) {
        UnmapChunk(&chunk);
        walk.left -= stood;
        continue;
      }
      chunk.a = ResolveFarPtr(chunk.shown, chunk.length);
      chunk.b = ResolveFarPtr(chunk.reference, chunk.length);
      chunks.push_back(chunk);
      walk.left -= chunk.length;
    }
    CompareRound(crew, chunks, walk.wholeRange);
    for (DiffChunk& chunk : chunks) {
      UnmapChunk(&chunk);
      Accumulate(summary, chunk.found, walk.forward);
    }
    if (!walk.wholeRange && summary->bytes != 0) return SearchOutcome::Found;
    if (walk.progress && walk.left != 0 &&
        walk.progress->poll(walk.progress->context, PercentDone(walk.total, walk.left)) == 0) {
      *summary = {};
      return SearchOutcome::Cancelled;
    }
    roundChunks = std::min<size_t>(roundChunks * 2, SEARCH_ROUND_CHUNKS);
  }
  return summary->bytes != 0 ? SearchOutcome::Found : SearchOutcome::NotFound;
}

}  // namespace

// Equal pages by memcmp; the bytes of a differing page one by one.
DifferenceSummary CompareBytes(const BYTE* a, const BYTE* b, ULONG length, PhysAddr base) {
  DifferenceSummary summary = {};
  ULONG at = 0;
  while (at < length) {
    const ULONG toPageEnd =
        DIFFERENCE_PAGE_BYTES - static_cast<ULONG>((base + at) & (DIFFERENCE_PAGE_BYTES - 1));
    const ULONG piece = std::min(toPageEnd, length - at);
    if (std::memcmp(a + at, b + at, piece) != 0) {
      ++summary.pages;
      for (ULONG i = at; i < at + piece; ++i) {
        if (a[i] == b[i]) continue;
        if (summary.bytes == 0) summary.first = base + i;
        summary.last = base + i;
        ++summary.bytes;
      }
    }
    at += piece;
  }
  return summary;
}

// One walk that stops at the first round with a difference, the first in its direction.
SearchOutcome FindDifference(PhysAddr start, PhysAddr end, SearchDirection direction,
                             const SearchProgress* progress, PhysAddr* found) {
  const bool forward = direction == SearchDirection::Forward;
  const uint64_t total = end - start + 1;
  DiffWalk walk = {start, end, forward, false, progress, total, total};
  DifferenceSummary summary;
  const SearchOutcome outcome = WalkDifferences(walk, &summary);
  *found = outcome != SearchOutcome::Found ? 0 : forward ? summary.first : summary.last;
  return outcome;
}

// One forward walk over the whole range.
SearchOutcome SummariseDifferences(PhysAddr start, PhysAddr end, const SearchProgress* progress,
                                   DifferenceSummary* summary) {
  const uint64_t total = end - start + 1;
  DiffWalk walk = {start, end, true, true, progress, total, total};
  return WalkDifferences(walk, summary);
}
