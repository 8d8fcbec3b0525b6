// The comparison of the physical space shown with the reference, byte for byte at the same
// addresses, chunk by chunk through windows of both (DEVFN_MAP and DEVFN_MAP_REFERENCE64).
// A byte either side does not hold reads as its window reads it: 0xFF in a hole, 0x00 where
// a file or dump declares bytes it does not store. The scan makes and releases only its own
// mappings; whatever else is mapped stays as it is.
#ifndef QUANDREL_DEVICE_DIFFERENCE_SCAN_H
#define QUANDREL_DEVICE_DIFFERENCE_SCAN_H

#include <os2.h>

#include "device/memory_device.h"
#include "device/range_search.h"

// The size of the pages a summary counts.
constexpr ULONG DIFFERENCE_PAGE_BYTES = 0x1000;

// Looks through start..end (end inclusive, start <= end, neither above the space) for the
// lowest (Forward) or the highest (Backward) address whose byte differs between the space
// shown and the reference: Found with it in *found; NotFound, or Cancelled when progress's
// poll asked to stop (polled between rounds of chunks with the share of the range's bytes
// done), with 0 in *found. progress may be null. A run that both sides leave unheld with
// the same fill (UnheldSpan of both windows) is passed over without reading it: forward by
// its span, backward down to its start found as a backward search finds one. A round of
// chunks that reads 1 MB or more is compared on SearchThreads() threads.
SearchOutcome FindDifference(PhysAddr start, PhysAddr end, SearchDirection direction,
                             const SearchProgress* progress, PhysAddr* found);

// What differs over a range: the differing bytes, the pages of DIFFERENCE_PAGE_BYTES
// (aligned at their size) that hold any of them, and the lowest and the highest of them
// (both 0 when none differs).
struct DifferenceSummary {
  ULONGLONG bytes;
  ULONGLONG pages;
  PhysAddr first;
  PhysAddr last;
};

// Compares all of start..end as FindDifference does and fills in *summary: Found when any
// byte differs, NotFound when none does, Cancelled (the summary all 0) when progress's poll
// asked to stop.
SearchOutcome SummariseDifferences(PhysAddr start, PhysAddr end, const SearchProgress* progress,
                                   DifferenceSummary* summary);

// The summary of the bytes a and b, length bytes each, that lie at base on (the pages
// counted being those of the space, as where base is not aligned). memcmp finds the equal pages; only a differing page is looked at byte by byte.
// Pure: any thread may run it.
DifferenceSummary CompareBytes(const BYTE* a, const BYTE* b, ULONG length, PhysAddr base);

#endif  // QUANDREL_DEVICE_DIFFERENCE_SCAN_H
