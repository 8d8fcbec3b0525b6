// The range search over the device's mappings.
//
// ScanChunk finds the lowest match without trying every position in turn: it looks for
// the pattern's rarest-looking byte with memchr and compares the pattern only where that
// byte lies. Where that byte turns out to be common (two false hits close together), it
// filters the positions 64 at a time for two of the pattern's bytes at once, with AVX2
// where the processor has it, and goes back to memchr where the byte is rare again.
#include "device/range_search.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUANDREL_PAIR_FILTER 1
#endif

namespace {

// Bytes in the order of how often they fill memory, the most common first: zeros and
// unpopulated 0xFF, small numbers and flag bits, then text. Bytes not listed count as
// rarer than all of these.
constexpr BYTE kCommonBytes[] = {
    0x00, 0xFF, ' ',  0x01, 0x02, 0x80, 0x03, 0x04, 0x10, 0x08, 0xFE, 0x40, 0x0A, 0x0D,
    'e',  't',  'a',  'o',  'i',  'n',  's',  'r',  'h',  'l',  'd',  'c',  'u',  'm',
    ',',  '.',  '0',  '1',  'f',  'p',  'g',  'w',  'y',  'b',  '2',  '3',  0x06, 0x05,
    0x07, 0x0F, 0x7F, 0xC0, 0xF0, 0xE0, 'v',  'k',  'S',  'T',  'A',  'E',
};

// How common each byte value is: its place in kCommonBytes, or the list's length.
constexpr std::array<BYTE, 256> kByteRank = [] {
  std::array<BYTE, 256> rank{};
  rank.fill(static_cast<BYTE>(sizeof kCommonBytes));
  for (BYTE i = 0; i < sizeof kCommonBytes; ++i) {
    if (rank[kCommonBytes[i]] == sizeof kCommonBytes) rank[kCommonBytes[i]] = i;
  }
  return rank;
}();

// Where in the pattern the two bytes are that the search looks for first.
struct Anchors {
  ULONG first;   // the rarest-looking byte
  ULONG second;  // the rarest-looking of the others (the first again for one byte)
};

// Picks the pattern's two rarest-looking bytes by the fixed ranking; earlier wins a tie.
Anchors ChooseAnchors(const BYTE* pattern, ULONG length) {
  Anchors a{0, 0};
  for (ULONG i = 1; i < length; ++i) {
    if (kByteRank[pattern[i]] > kByteRank[pattern[a.first]]) a.first = i;
  }
  a.second = a.first == 0 && length > 1 ? 1 : 0;
  for (ULONG i = a.second + 1; i < length; ++i) {
    if (i != a.first && kByteRank[pattern[i]] > kByteRank[pattern[a.second]]) a.second = i;
  }
  return a;
}

// Two false hits of the first anchor this close together make it common here, and the
// search filters for both anchors at once until it meets this many positions in a row
// without the first anchor's byte.
constexpr ULONG kCloseMisses = 512;
constexpr ULONG kQuietStretch = 1024;

#ifdef QUANDREL_PAIR_FILTER
// For the 32 bytes from at: 0xFF where the byte is want's, 0 elsewhere.
__attribute__((target("avx2"))) inline __m256i Equal(const BYTE* at, __m256i want) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), want);
}

// From *from on, 64 positions at a time while they lie below end: stops at the first
// block with a position whose two anchor bytes both fit, leaving *from at the block and
// returning one bit per such position. Returns 0 when fewer than 64 positions are left
// or after kQuietStretch positions without the first anchor's byte, with *from at the
// first position not filtered.
__attribute__((target("avx2"))) uint64_t NextPairBlock(const BYTE* bytes, ULONG* from,
                                                       ULONG end, const BYTE* pattern,
                                                       Anchors a) {
  const __m256i want1 = _mm256_set1_epi8(static_cast<char>(pattern[a.first]));
  const __m256i want2 = _mm256_set1_epi8(static_cast<char>(pattern[a.second]));
  const BYTE* at1 = bytes + a.first;
  const BYTE* at2 = bytes + a.second;
  __m256i seen = _mm256_setzero_si256();
  ULONG p = *from;
  ULONG stretch = p;
  for (; end - p >= 64; p += 64) {
    __m256i first_low = Equal(at1 + p, want1);
    __m256i first_high = Equal(at1 + p + 32, want1);
    __m256i low = _mm256_and_si256(first_low, Equal(at2 + p, want2));
    __m256i high = _mm256_and_si256(first_high, Equal(at2 + p + 32, want2));
    __m256i any = _mm256_or_si256(low, high);
    if (!_mm256_testz_si256(any, any)) {
      *from = p;
      return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
             static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
    }
    seen = _mm256_or_si256(seen, _mm256_or_si256(first_low, first_high));
    if (p + 64 - stretch >= kQuietStretch) {
      if (_mm256_testz_si256(seen, seen)) {
        p += 64;
        break;
      }
      seen = _mm256_setzero_si256();
      stretch = p + 64;
    }
  }
  *from = p;
  return 0;
}

// Whether this processor runs the AVX2 filter.
bool HasPairFilter() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The lowest position below n at which the pattern lies in bytes (which holds
// n + length - 1 bytes), or n when there is none.
ULONG FindInWindow(const BYTE* bytes, ULONG n, const BYTE* pattern, ULONG length) {
  const Anchors a = ChooseAnchors(pattern, length);
  const BYTE anchor = pattern[a.first];
  ULONG p = 0;
#ifdef QUANDREL_PAIR_FILTER
  bool missed = false;
  ULONG last_miss = 0;
#endif
  while (p < n) {
    const void* hit = std::memchr(bytes + p + a.first, anchor, n - p);
    if (!hit) return n;
    ULONG q = static_cast<ULONG>(static_cast<const BYTE*>(hit) - bytes) - a.first;
    if (std::memcmp(bytes + q, pattern, length) == 0) return q;
    p = q + 1;
#ifdef QUANDREL_PAIR_FILTER
    if (missed && q - last_miss < kCloseMisses && length > 1 && HasPairFilter()) {
      while (uint64_t fits = NextPairBlock(bytes, &p, n, pattern, a)) {
        for (; fits != 0; fits &= fits - 1) {
          ULONG r = p + static_cast<ULONG>(__builtin_ctzll(fits));
          if (std::memcmp(bytes + r, pattern, length) == 0) return r;
        }
        p += 64;
      }
      missed = false;
      continue;
    }
    missed = true;
    last_miss = q;
#endif
  }
  return n;
}

// Whether every byte of the pattern is fill, as every byte of an unheld run is.
bool AllBytesAre(const BYTE* pattern, ULONG length, BYTE fill) {
  for (ULONG i = 0; i < length; ++i) {
    if (pattern[i] != fill) return false;
  }
  return true;
}

// The positions from a pointer on whose bytes lie wholly inside the unheld run there (a
// hole of 0xFF or zeros not stored), for a pattern of length bytes: none of them matches
// but the first, and that one only when the pattern is made of the run's fill byte.
struct RunPositions {
  uint64_t inside;
  bool matchesFirst;
};

// Asks UnheldSpan once about the run at the pointer.
RunPositions PositionsInRun(FARPTR at, const BYTE* pattern, ULONG length) {
  BYTE fill = 0xFF;
  const uint64_t span = UnheldSpan(at, &fill);
  if (span < length) return {0, false};
  return {span - length + 1, AllBytesAre(pattern, length, fill)};
}

}  // namespace

// Finds the lowest match among the chunk's positions through one resolution of its bytes,
// past the positions that lie wholly in an unheld run at the chunk's start.
USHORT ScanChunk(FARPTR chunk, ULONG n, const BYTE* pattern, SHORT length, ULONG* offset) {
  if (length <= 0 || n == 0) return 0;
  const ULONG len = static_cast<ULONG>(length);
  const uint64_t window = static_cast<uint64_t>(n) + len - 1;
  if (window > UINT32_MAX) return 0;
  const BYTE* bytes = ResolveFarPtr(chunk, static_cast<ULONG>(window));
  if (!bytes) return 0;
  const RunPositions run = PositionsInRun(chunk, pattern, len);
  if (run.matchesFirst) {
    *offset = OFFSETOF(chunk);
    return 1;
  }
  if (run.inside >= n) return 0;
  const ULONG from = static_cast<ULONG>(run.inside);
  ULONG p = from + FindInWindow(bytes + from, n - from, pattern, len);
  if (p == n) return 0;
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

namespace {

// Whether every byte of the pattern matches only itself.
bool IsExact(const SearchPattern& pattern) {
  if (pattern.caseless) return false;
  for (SHORT i = 0; i < pattern.length; ++i) {
    if (!pattern.care[i]) return false;
  }
  return true;
}

// An ASCII letter in lower case, any other byte as it is.
BYTE LowerAscii(BYTE value) { return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value; }

// Whether the pattern lies at at.
bool MatchesAt(const BYTE* at, const SearchPattern& pattern) {
  for (SHORT i = 0; i < pattern.length; ++i) {
    if (!pattern.care[i]) continue;
    const BYTE want = pattern.bytes[i];
    if (at[i] == want) continue;
    if (!pattern.caseless || LowerAscii(at[i]) != LowerAscii(want)) return false;
  }
  return true;
}

// Looks among the chunk's n positions for the lowest (Forward) or the highest (Backward)
// match, as ScanChunk does for an exact pattern forward.
USHORT ScanChunkFor(FARPTR chunk, ULONG n, const SearchPattern& pattern,
                    SearchDirection direction, ULONG* offset) {
  if (direction == SearchDirection::Forward && IsExact(pattern)) {
    return ScanChunk(chunk, n, pattern.bytes, pattern.length, offset);
  }
  const uint64_t window = static_cast<uint64_t>(n) + pattern.length - 1;
  if (pattern.length <= 0 || n == 0 || window > UINT32_MAX) return 0;
  const BYTE* bytes = ResolveFarPtr(chunk, static_cast<ULONG>(window));
  if (!bytes) return 0;
  for (ULONG k = 0; k < n; ++k) {
    const ULONG p = direction == SearchDirection::Forward ? k : n - 1 - k;
    if (MatchesAt(bytes + p, pattern)) {
      *offset = OFFSETOF(chunk) + p;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Walks the range in chunks of SEARCH_CHUNK_SIZE positions, one mapping per chunk, from
// the start up (Forward) or from the end down (Backward); in a space of 64-bit requests a
// forward chunk that begins an unheld run longer than itself stands for every position
// inside the run.
SearchOutcome SearchRange(PhysAddr start, PhysAddr end, const SearchPattern& pattern,
                          SearchDirection direction, const SearchProgress* progress,
                          PhysAddr* found) {
  const SHORT length = pattern.length;
  // The number of positions p with start <= p and p + length - 1 <= end, counted in 128
  // bits: across the whole 64-bit range of a linear space it would be 2^64, and the last
  // position, which no mapping reaches, is left out.
  __extension__ typedef __int128 WideCount;
  const WideCount count = static_cast<WideCount>(end) - static_cast<WideCount>(start) - length + 2;
  const uint64_t positions_max = ~uint64_t{0};
  const uint64_t total = count <= 0                        ? 0
                         : count > WideCount{positions_max} ? positions_max
                                                            : static_cast<uint64_t>(count);
  uint64_t positions = total;
  const bool forward = direction == SearchDirection::Forward;
  const PhysAddr top = HighestMapAddress(MemoryDeviceForm());
  const bool skipsRuns = forward && length > 0 && MemoryDeviceForm() == RequestForm::Wide;
  // The first chunk's base: the range's start, or the start of its last chunk.
  auto baseOf = [&](uint64_t left) {
    return forward ? start : start + (left - (left >= SEARCH_CHUNK_SIZE ? SEARCH_CHUNK_SIZE : left));
  };
  PhysAddr chunkBase = baseOf(positions);
  FARPTR chunkPtr = 0;
  MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
  USHORT matched = 0;
  bool cancelled = false;
  ULONG matchOffset = 0;
  PhysAddr scannedBase = start;
  while (positions != 0 && !matched && !cancelled) {
    uint64_t n = positions >= SEARCH_CHUNK_SIZE ? SEARCH_CHUNK_SIZE : positions;
    const RunPositions run = skipsRuns ? PositionsInRun(chunkPtr, pattern.bytes,
                                                        static_cast<ULONG>(length))
                                       : RunPositions{0, false};
    if (run.inside > n && !run.matchesFirst && IsExact(pattern)) {
      n = run.inside < positions ? run.inside : positions;
    } else {
      matched = ScanChunkFor(chunkPtr, static_cast<ULONG>(n), pattern, direction, &matchOffset);
    }
    positions -= n;
    scannedBase = chunkBase;
    MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
    // Past the last position of a space the next chunk may begin beyond what a request
    // can carry (2^32 in a space of 32-bit requests); its mapping, made only to be
    // released, stays at the highest address a request carries.
    if (forward) {
      chunkBase = n >= top || chunkBase > top - n ? top : chunkBase + n;
    } else {
      chunkBase = baseOf(positions);
    }
    MemoryDeviceRequest(DEVFN_MAP, &chunkPtr, &chunkBase);
    if (progress && !matched && positions != 0) {
      const USHORT percent = static_cast<USHORT>(
          static_cast<WideCount>(total - positions) * 100 / static_cast<WideCount>(total));
      cancelled = progress->poll(progress->context, percent) == 0;
    }
  }
  *found = matched ? scannedBase + matchOffset : 0;
  MemoryDeviceRequest(DEVFN_UNMAP, &chunkPtr, &chunkBase);
  if (cancelled) return SearchOutcome::Cancelled;
  return matched ? SearchOutcome::Found : SearchOutcome::NotFound;
}

// The exact pattern forward, without progress.
USHORT SearchPhysRange(PhysAddr start, PhysAddr end, const BYTE* pattern, SHORT length,
                       PhysAddr* found) {
  return SearchRange(start, end, ExactPattern(pattern, length), SearchDirection::Forward,
                     nullptr, found) == SearchOutcome::Found;
}
