// The search of a physical address range for a byte pattern, chunk by chunk, each chunk
// read through a device mapping of its own. The search makes and releases only its own
// mappings; whatever else is mapped stays as it is.
#ifndef QUANDREL_DEVICE_RANGE_SEARCH_H
#define QUANDREL_DEVICE_RANGE_SEARCH_H

#include <os2.h>

#include "device/memory_device.h"

// The most start positions scanned through one mapping: with the tail of a 16-byte
// pattern a chunk reads 0xFFFF bytes, which fits one 64 KB segment.
constexpr ULONG SEARCH_CHUNK_SIZE = 0xFFF0;

// Looks for the pattern at the n positions chunk + 0 to chunk + n - 1, reading the
// chunk's n + length - 1 bytes through one resolution of the pointer; a match may run
// into the bytes past the last position. Returns 1 and writes the offset of the lowest
// matching position to *offset; otherwise 0 with *offset untouched (also when length or
// n is 0, or the pointer does not resolve). Asks UnheldSpan once about the chunk's bytes
// and does not read an unheld run at the chunk's start (a hole of 0xFF, or zeros not
// stored) beyond what a match across its end needs: a pattern made wholly of the run's
// fill byte matches at the run's first position, nothing else inside it. Allocates
// nothing.
USHORT ScanChunk(FARPTR chunk, ULONG n, const BYTE* pattern, SHORT length, ULONG* offset);

// The longest pattern a search takes: a text of 17 characters (SEARCH_TEXT_SIZE less its
// terminating zero).
constexpr SHORT SEARCH_PATTERN_MAX = 17;

// A pattern of 1 to SEARCH_PATTERN_MAX bytes. Position i matches bytes[i], or any byte
// where care[i] is 0; with caseless nonzero an ASCII letter of bytes matches in either case.
struct SearchPattern {
  BYTE bytes[SEARCH_PATTERN_MAX];
  BYTE care[SEARCH_PATTERN_MAX];
  SHORT length;
  USHORT caseless;
};

// The pattern of the length bytes at bytes (at most SEARCH_PATTERN_MAX), each matching
// only itself.
SearchPattern ExactPattern(const BYTE* bytes, SHORT length);

// Which match a search reports: the lowest or the highest.
enum class SearchDirection { Forward, Backward };

// How a long search reports how far it is and hears that it is to stop: poll is called by
// the searching thread between chunks with the share of the range's positions done (0 to
// 100) and returns 0 to cancel the search.
struct SearchProgress {
  USHORT (*poll)(void* context, USHORT percent);
  void* context;
};

enum class SearchOutcome { NotFound, Found, Cancelled };

// Looks for pattern wholly within start..end (end inclusive), as SearchPhysRange does:
// Found and the address of the lowest match (Forward) or of the highest (Backward) in
// *found; NotFound, or Cancelled when progress's poll asked to stop, with 0 in *found.
// progress may be null. Makes and releases only its own mappings, as SearchPhysRange.
SearchOutcome SearchRange(PhysAddr start, PhysAddr end, const SearchPattern& pattern,
                          SearchDirection direction, const SearchProgress* progress,
                          PhysAddr* found);

// Looks for the pattern wholly within start..end (end inclusive; up to 2^52 positions).
// Returns 1 and the address of the lowest match in *found, otherwise 0 and 0 in *found.
// The caller checks the range (start below end, neither above the space); the search
// itself does not. Each chunk is mapped, scanned and released in turn, and one mapping
// more is made and released after the last; no address it maps passes what a request of
// the device's form carries (HighestMapAddress). In a space of 32-bit requests the chunks
// follow one another at SEARCH_CHUNK_SIZE positions, whatever the space holds. In a
// larger one, a chunk whose start begins an unheld run (UnheldSpan) holding more
// positions than the chunk stands for all of them: the next chunk begins at the run's end
// less length - 1, so that a space costs what it holds, not what it spans.
USHORT SearchPhysRange(PhysAddr start, PhysAddr end, const BYTE* pattern, SHORT length,
                       PhysAddr* found);

#endif  // QUANDREL_DEVICE_RANGE_SEARCH_H
