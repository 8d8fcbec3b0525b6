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
// nothing. SearchRange follows the same rule for any pattern: one whose every cared-for
// byte is the run's fill (wildcards may stand anywhere) matches at each position inside
// the run, and Backward the highest of them is reported, after the positions that cross
// the run's end.
USHORT ScanChunk(FARPTR chunk, ULONG n, const BYTE* pattern, SHORT length, ULONG* offset);

// The longest pattern a search takes, 17 bytes: a chunk then reads 0x10000 bytes, the most
// one mapping holds.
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
// Backward in a space of 64-bit requests, a chunk whose positions lie wholly in an unheld
// run that the pattern does not match stands for the run's positions down to the run's
// start, which the search finds to within a chunk by mapping addresses below the chunk
// (each mapped, asked UnheldSpan and released at once), a chunk down, then twice as far
// each time while the run reaches the chunk from there, then halving: about
// 2 log2(chunks of the run) mappings a run, so that backward too a space costs what it
// holds, not what it spans.
SearchOutcome SearchRange(PhysAddr start, PhysAddr end, const SearchPattern& pattern,
                          SearchDirection direction, const SearchProgress* progress,
                          PhysAddr* found);

// The ranges a search splits among threads: those of this many positions or more.
constexpr ULONGLONG SEARCH_SPLIT_POSITIONS = ULONGLONG{64} << 20;

// The most threads a search runs on.
constexpr int SEARCH_THREADS_MAX = 8;

// The number of threads a search of SEARCH_SPLIT_POSITIONS or more runs on, 1 to
// SEARCH_THREADS_MAX (others are taken as the nearest of those): one of them the caller's,
// the others started by the search and ended before it returns. They only read the bytes
// of the mappings that the caller's thread made for them; everything else, the requests
// to the device, the resolution of the pointers and the progress poll, stays with the
// caller's thread. Such a search scans its first SEARCH_SOLO_CHUNKS chunks on one thread
// as any search does; then it maps its chunks a round at a time (at most
// SEARCH_ROUND_CHUNKS, the parts of all threads together, in search order), scans them
// (on the caller's thread alone when a round reads less than 1 MB outside its holes and
// runs, as a round of a space mostly unheld does), releases them in the same order and
// polls; it makes no mapping past the last chunk. The match it reports is the one a
// single thread finds.
void SetSearchThreads(int threads);

// The number SetSearchThreads last set; at first DefaultSearchThreads().
int SearchThreads();

// The processor's cores, as the C++ library counts them, up to SEARCH_THREADS_MAX; 1 when
// it cannot tell.
int DefaultSearchThreads();

// The chunks (32 MB) a search scans on one thread before it splits, so that a match near
// its start costs no more mappings than on one thread.
constexpr ULONGLONG SEARCH_SOLO_CHUNKS = 512;

// The most chunks a search on several threads maps at once (8 MB): a window that the
// driver copies costs 64 KB while it is mapped, and the driver keeps that buffer for the
// next one, so a round keeps no more memory than this.
constexpr ULONG SEARCH_ROUND_CHUNKS = 128;

// Reads a value of QUANDREL_SEARCH_THREADS: true with the number in *threads for a whole
// number from 1 to SEARCH_THREADS_MAX written in decimal digits alone; false otherwise.
bool ParseSearchThreads(PCSZ value, int* threads);

// Sets the number of threads from QUANDREL_SEARCH_THREADS (read through DosScanEnv): its
// number when it reads as one, otherwise (unset, empty) DefaultSearchThreads().
void ReadSearchThreadsSetting();

// Looks for the pattern wholly within start..end (end inclusive; up to 2^52 positions).
// Returns 1 and the address of the lowest match in *found, otherwise 0 and 0 in *found.
// The caller checks the range (start below end, neither above the space); the search
// itself does not. On one thread (SetSearchThreads, and any range shorter than
// SEARCH_SPLIT_POSITIONS) each chunk is mapped, scanned and released in turn, and one
// mapping more is made and released after the last; no address it maps passes what a request of
// the device's form carries (HighestMapAddress). In a space of 32-bit requests the chunks
// follow one another at SEARCH_CHUNK_SIZE positions, whatever the space holds. In a
// larger one, forward, a chunk whose start begins an unheld run (UnheldSpan) holding more
// positions than the chunk stands for all of them (unless the pattern matches there): the next chunk begins at the run's end
// less length - 1, so that a space costs what it holds, not what it spans.
USHORT SearchPhysRange(PhysAddr start, PhysAddr end, const BYTE* pattern, SHORT length,
                       PhysAddr* found);

#endif  // QUANDREL_DEVICE_RANGE_SEARCH_H
