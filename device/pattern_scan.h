// The scan of plain memory for a search pattern: the lowest or the highest position at
// which it lies among n positions. It looks for one of the pattern's bytes with memchr
// (memrchr backward) while that byte is rare in the memory, and checks the whole pattern
// where it lies; where that byte turns out to be common, it filters the positions 32
// (AVX2) or 16 (SSE2) at a time by two of the bytes the pattern cares for, its first and
// its last, for a stretch, and then tries the pattern's next byte with memchr. The plan
// remembers which byte and how long a stretch, so that the scans of one search learn
// from what the memory held so far. It reads only the bytes it is given and calls
// nothing of the platform, so that any thread may run it, and any number of threads may
// share one plan: what it remembers changes only how fast the scan is, never what it finds.
#ifndef QUANDREL_DEVICE_PATTERN_SCAN_H
#define QUANDREL_DEVICE_PATTERN_SCAN_H

#include <os2.h>

#include "device/range_search.h"

// A pattern made ready for the scan. Position i matches a byte b when
// ((b | fold[i]) & mask[i]) == want[i]: fold is 0x20 at a letter of a caseless pattern,
// mask 0 at a byte that may be anything.
struct ScanPlan {
  ULONG length;
  ULONG first;  // the first position the pattern cares for (0 when it cares for none)
  ULONG last;   // the last one
  USHORT cares;  // nonzero when the pattern cares for any position
  USHORT wide;   // nonzero for the AVX2 path
  // The positions of the bytes memchr may look for: cared for, not folded, one position
  // a value, the rarest-looking first (by a fixed ranking of how often bytes fill memory).
  ULONG anchors;
  BYTE anchor[SEARCH_PATTERN_MAX];
  // What the scans learnt, read and written by any thread without order: which of the
  // anchors to look for first, and how long the filter's next stretch is.
  mutable ULONG nextAnchor;
  mutable ULONG stretch;
  BYTE fold[SEARCH_PATTERN_MAX];
  BYTE mask[SEARCH_PATTERN_MAX];
  BYTE want[SEARCH_PATTERN_MAX];
};

// The plan of a pattern of 1 to SEARCH_PATTERN_MAX bytes, on the AVX2 path where the
// processor has it and the portable path has not been forced.
ScanPlan PlanScan(const SearchPattern& pattern);

// Whether the pattern matches where every byte reads fill (a run the memory does not hold).
bool PlanMatchesFill(const ScanPlan& plan, BYTE fill);

// Whether the pattern lies at at, which holds plan.length bytes.
bool PlanMatchesAt(const BYTE* at, const ScanPlan& plan);

// The lowest (backward false) or the highest (backward true) position below n at which the
// pattern lies in bytes, which holds n + length - 1 bytes; n when there is none.
ULONG ScanPositions(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward);

// For tests: with on true, the plans made from now on take the portable (SSE2) path even
// where the processor has AVX2; false gives the processor's choice back.
void ForcePortableScan(bool on);

#endif  // QUANDREL_DEVICE_PATTERN_SCAN_H
