// The scan's plan, its search of an anchor byte with memchr, its portable filter (SSE2,
// which every x86-64 processor has; one position at a time elsewhere) and the choice of
// the AVX2 filter (pattern_scan_avx2.cpp).
#include "device/pattern_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define QUANDREL_VECTOR_SCAN 1
#include "device/pattern_scan_kernel.h"
#endif

#ifdef QUANDREL_VECTOR_SCAN
// The AVX2 path, built in a file of its own with the AVX2 instructions.
ULONG ScanPositionsAvx2(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward);
#endif

namespace {

// Set by ForcePortableScan; read only where a plan is made.
bool portableForced = false;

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

// Two false hits of an anchor this close together make it common here.
constexpr ULONG kCloseMisses = 512;
// The filter's stretch after an anchor that had been rare for a while, and the longest,
// which it reaches by doubling while each anchor tried after a stretch is common at once
// (within kShortProbe positions).
constexpr ULONG kFirstStretch = 2048;
constexpr ULONG kLongestStretch = 1u << 20;
constexpr ULONG kShortProbe = 2048;

// Whether a byte is an ASCII letter.
bool IsLetter(BYTE value) {
  const BYTE lower = value | 0x20;
  return lower >= 'a' && lower <= 'z';
}

#ifdef QUANDREL_VECTOR_SCAN
// Sixteen bytes at a time.
struct Sse2 {
  using Reg = __m128i;
  static constexpr ULONG kWidth = 16;
  static Reg Splat(BYTE value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static Reg Load(const BYTE* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg Eq(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static uint32_t Mask(Reg a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
  static bool Any(Reg a) { return _mm_movemask_epi8(a) != 0; }
};

// Whether this processor runs the AVX2 path.
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

// Folds the letters of a caseless pattern to lower case and marks where it cares.
ScanPlan PlanScan(const SearchPattern& pattern) {
  ScanPlan plan{};
  plan.length = pattern.length > 0 ? static_cast<ULONG>(pattern.length) : 0;
  for (ULONG i = 0; i < plan.length; ++i) {
    const BYTE value = pattern.bytes[i];
    const bool folds = pattern.caseless && IsLetter(value);
    plan.fold[i] = folds ? 0x20 : 0x00;
    plan.mask[i] = pattern.care[i] ? 0xFF : 0x00;
    plan.want[i] = static_cast<BYTE>((value | plan.fold[i]) & plan.mask[i]);
    if (!pattern.care[i]) continue;
    if (!plan.cares) plan.first = i;
    plan.last = i;
    plan.cares = 1;
  }
  for (ULONG i = 0; i < plan.length; ++i) {
    if (plan.mask[i] == 0 || plan.fold[i] != 0) continue;
    bool seen = false;
    for (ULONG k = 0; k < plan.anchors; ++k) seen |= plan.want[plan.anchor[k]] == plan.want[i];
    if (!seen) plan.anchor[plan.anchors++] = static_cast<BYTE>(i);
  }
  // The rarest-looking first; of equals, the earlier.
  std::stable_sort(plan.anchor, plan.anchor + plan.anchors, [&plan](BYTE a, BYTE b) {
    return kByteRank[plan.want[a]] > kByteRank[plan.want[b]];
  });
  plan.stretch = kFirstStretch;
#ifdef QUANDREL_VECTOR_SCAN
  plan.wide = HasAvx2() && !portableForced;
#endif
  return plan;
}

// The pattern against a run of the fill byte as long as itself.
bool PlanMatchesFill(const ScanPlan& plan, BYTE fill) {
  BYTE run[SEARCH_PATTERN_MAX];
  for (BYTE& b : run) b = fill;
  return PlanMatchesAt(run, plan);
}

// Compares position by position.
bool PlanMatchesAt(const BYTE* at, const ScanPlan& plan) {
  for (ULONG i = 0; i < plan.length; ++i) {
    if (((at[i] | plan.fold[i]) & plan.mask[i]) != plan.want[i]) return false;
  }
  return true;
}

namespace {

// The filter on the plan's path: the lowest or highest match below n; n for none.
ULONG Filter(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
#ifdef QUANDREL_VECTOR_SCAN
  if (plan.wide) return ScanPositionsAvx2(bytes, n, plan, backward);
  return ScanWith<Sse2>(bytes, n, plan, backward);
#else
  for (ULONG k = 0; k < n; ++k) {
    const ULONG p = backward ? n - 1 - k : k;
    if (PlanMatchesAt(bytes + p, plan)) return p;
  }
  return n;
#endif
}

// The lowest (or highest) position p among lo..hi-1 whose byte at p + at is value;
// UINT32_MAX for none.
ULONG FindAnchor(const BYTE* bytes, ULONG lo, ULONG hi, ULONG at, BYTE value, bool backward) {
  const BYTE* from = bytes + lo + at;
  const void* hit = backward ? memrchr(from, value, hi - lo) : std::memchr(from, value, hi - lo);
  if (!hit) return UINT32_MAX;
  return static_cast<ULONG>(static_cast<const BYTE*>(hit) - bytes) - at;
}

// The positions lo..hi-1 not yet tried, taken from lo up or from hi down.
struct Untried {
  ULONG lo;
  ULONG hi;
  bool backward;

  // The next position to try.
  ULONG Edge() const { return backward ? hi : lo; }
  // How many positions lie from the edge e to position p, in the direction taken.
  ULONG From(ULONG e, ULONG p) const { return backward ? e - p : p - e; }
  // Marks the positions from the edge to p, p included, as tried.
  void TriedThrough(ULONG p) {
    if (backward) {
      hi = p;
    } else {
      lo = p + 1;
    }
  }
  // Marks the next count positions as tried.
  void Take(ULONG count) {
    if (backward) {
      hi -= count;
    } else {
      lo += count;
    }
  }
};

// Looks for the plan's anchors with memchr, one after another while each turns out
// common, filtering a stretch of positions each time one does; what the scan learnt is
// left in the plan for the next scan.
ULONG AnchoredScan(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  ULONG next = __atomic_load_n(&plan.nextAnchor, __ATOMIC_RELAXED) % plan.anchors;
  ULONG stretch = __atomic_load_n(&plan.stretch, __ATOMIC_RELAXED);
  Untried rest{0, n, backward};
  ULONG probeFrom = rest.Edge();  // where the search for this anchor began
  bool missed = false;
  ULONG lastMiss = 0;
  while (rest.lo < rest.hi) {
    const ULONG at = plan.anchor[next];
    const ULONG q = FindAnchor(bytes, rest.lo, rest.hi, at, plan.want[at], backward);
    if (q == UINT32_MAX) return n;
    if (PlanMatchesAt(bytes + q, plan)) return q;
    const bool close = missed && rest.From(lastMiss, q) < kCloseMisses;
    rest.TriedThrough(q);
    missed = true;
    lastMiss = q;
    if (!close) continue;
    // Common here: a stretch of the filter, longer when the anchor before was common at
    // once too, then the next anchor.
    stretch = rest.From(probeFrom, q) < kShortProbe ? std::min(stretch * 2, kLongestStretch)
                                                     : kFirstStretch;
    next = (next + 1) % plan.anchors;
    __atomic_store_n(&plan.nextAnchor, next, __ATOMIC_RELAXED);
    __atomic_store_n(&plan.stretch, stretch, __ATOMIC_RELAXED);
    const ULONG take = std::min(stretch, rest.hi - rest.lo);
    const ULONG from = backward ? rest.hi - take : rest.lo;
    const ULONG p = Filter(bytes + from, take, plan, backward);
    if (p < take) return from + p;
    rest.Take(take);
    probeFrom = rest.Edge();
    missed = false;
  }
  return n;
}

}  // namespace

// A pattern that cares for nothing matches at every position; one with a byte memchr may
// look for is scanned from its anchors, any other by the filter alone.
ULONG ScanPositions(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  if (n == 0) return 0;
  if (!plan.cares) return backward ? n - 1 : 0;
  if (plan.anchors > 0) return AnchoredScan(bytes, n, plan, backward);
  return Filter(bytes, n, plan, backward);
}

void ForcePortableScan(bool on) { portableForced = on; }
