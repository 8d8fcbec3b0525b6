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
