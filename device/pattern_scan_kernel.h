// The scan's loop over vectors of one width, for the files that build it for one
// instruction set each (pattern_scan.cpp: SSE2, pattern_scan_avx2.cpp: AVX2). Everything
// here has internal linkage, so that each file keeps the loop built for its own
// instructions. A vector type V gives: Reg, kWidth, Splat, Load, Or, And, Eq, Mask (one bit
// a byte, the lowest byte's lowest) and Any.
#ifndef QUANDREL_DEVICE_PATTERN_SCAN_KERNEL_H
#define QUANDREL_DEVICE_PATTERN_SCAN_KERNEL_H

#include <cstdint>

#include "device/pattern_scan.h"

namespace {

// The bits of the positions among a block of V::kWidth at which the pattern's first and
// last cared-for bytes both fit. kFold: the plan folds a letter at either; kTwo: the two
// positions differ.
template <class V, bool kFold, bool kTwo>
struct Anchors {
  typename V::Reg want_first, want_last, fold_first, fold_last;
  const BYTE* first;
  const BYTE* last;

  // The two anchors of the plan over bytes.
  Anchors(const BYTE* bytes, const ScanPlan& plan)
      : want_first(V::Splat(plan.want[plan.first])),
        want_last(V::Splat(plan.want[plan.last])),
        fold_first(V::Splat(plan.fold[plan.first])),
        fold_last(V::Splat(plan.fold[plan.last])),
        first(bytes + plan.first),
        last(bytes + plan.last) {}

  // 0xFF at each position from p on whose byte at the anchor (at) fits.
  typename V::Reg Fits(const BYTE* at, typename V::Reg fold, typename V::Reg want) const {
    typename V::Reg v = V::Load(at);
    if (kFold) v = V::Or(v, fold);
    return V::Eq(v, want);
  }
  // 0xFF at each position of the block at p at which both anchors fit.
  typename V::Reg Block(ULONG p) const {
    typename V::Reg m = Fits(first + p, fold_first, want_first);
    if (kTwo) m = V::And(m, Fits(last + p, fold_last, want_last));
    return m;
  }
  // Whether both anchors fit anywhere in the four blocks from p: the loop's one test of
  // a group, which keeps nothing of it, so that the blocks stay in registers.
  bool AnyInGroup(ULONG p) const {
    return V::Any(V::Or(V::Or(Block(p), Block(p + V::kWidth)),
                        V::Or(Block(p + 2 * V::kWidth), Block(p + 3 * V::kWidth))));
  }
};

// The lowest of the positions p + bit of bits at which the pattern lies; UINT32_MAX for none.
inline ULONG LowestMatch(const BYTE* bytes, ULONG p, uint32_t bits, const ScanPlan& plan) {
  for (; bits != 0; bits &= bits - 1) {
    const ULONG q = p + static_cast<ULONG>(__builtin_ctz(bits));
    if (PlanMatchesAt(bytes + q, plan)) return q;
  }
  return UINT32_MAX;
}

// The highest of them; UINT32_MAX for none.
inline ULONG HighestMatch(const BYTE* bytes, ULONG p, uint32_t bits, const ScanPlan& plan) {
  while (bits != 0) {
    const int bit = 31 - __builtin_clz(bits);
    const ULONG q = p + static_cast<ULONG>(bit);
    if (PlanMatchesAt(bytes + q, plan)) return q;
    bits &= ~(uint32_t{1} << bit);
  }
  return UINT32_MAX;
}

// The lowest match in the group of four blocks from p where AnyInGroup found both anchors
// to fit, its blocks compared again; UINT32_MAX for none. Kept out of the loop.
template <class V, bool kFold, bool kTwo>
__attribute__((noinline)) ULONG LowestInGroup(const BYTE* bytes, ULONG p,
                                              const Anchors<V, kFold, kTwo>& a,
                                              const ScanPlan& plan) {
  for (ULONG k = 0; k < 4; ++k) {
    const ULONG at = p + k * V::kWidth;
    const ULONG q = LowestMatch(bytes, at, V::Mask(a.Block(at)), plan);
    if (q != UINT32_MAX) return q;
  }
  return UINT32_MAX;
}

// The highest one in such a group; UINT32_MAX for none.
template <class V, bool kFold, bool kTwo>
__attribute__((noinline)) ULONG HighestInGroup(const BYTE* bytes, ULONG p,
                                               const Anchors<V, kFold, kTwo>& a,
                                               const ScanPlan& plan) {
  for (ULONG k = 4; k-- > 0;) {
    const ULONG at = p + k * V::kWidth;
    const ULONG q = HighestMatch(bytes, at, V::Mask(a.Block(at)), plan);
    if (q != UINT32_MAX) return q;
  }
  return UINT32_MAX;
}

// How far ahead of a group the scan asks for the memory it will read (a hint that reads
// nothing and never faults, so it may point past the bytes given): the processor's own
// prefetching alone leaves the scan short of memory's speed over more than the caches hold.
constexpr long kPrefetchAheadBytes = 1024;

// Asks for the cache lines of the group of four blocks of the width that lies ahead
// bytes (negative: behind) the group at at.
template <class V>
inline void PrefetchGroup(const BYTE* at, long ahead) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(ahead);
  for (ULONG k = 0; k < 4 * V::kWidth; k += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(from + k));
  }
}

// The positions of a block of the width, all set.
template <class V>
constexpr uint32_t kAllBits = V::kWidth == 32 ? UINT32_MAX : (uint32_t{1} << V::kWidth) - 1;

// The lowest match below n; n for none. The first block is tried whole, then the blocks
// from the first whose first anchor lies on a multiple of the width (so that half the
// loads are aligned), four at a time with one test of the four and the memory ahead asked
// for, then one at a time, then the last block again with the positions already seen left
// out. Fewer positions than a block are tried one by one.
template <class V, bool kFold, bool kTwo>
ULONG ScanUp(const BYTE* bytes, ULONG n, const ScanPlan& plan) {
  constexpr ULONG w = V::kWidth;
  if (n < w) {
    for (ULONG p = 0; p < n; ++p) {
      if (PlanMatchesAt(bytes + p, plan)) return p;
    }
    return n;
  }
  const Anchors<V, kFold, kTwo> a(bytes, plan);
  ULONG p = static_cast<ULONG>(-reinterpret_cast<uintptr_t>(a.first) & (w - 1));
  if (p != 0) {
    const ULONG q = LowestMatch(bytes, 0, V::Mask(a.Block(0)), plan);
    if (q != UINT32_MAX) return q;
  }
  for (; n - p >= 4 * w; p += 4 * w) {
    PrefetchGroup<V>(a.first + p, kPrefetchAheadBytes);
    if (!a.AnyInGroup(p)) continue;
    const ULONG q = LowestInGroup(bytes, p, a, plan);
    if (q != UINT32_MAX) return q;
  }
  for (; p < n; p += w) {
    // The last block ends at n; its positions below p have been tried.
    const ULONG at = n - p >= w ? p : n - w;
    const uint32_t seen = static_cast<uint32_t>((uint64_t{1} << (p - at)) - 1);
    const ULONG q = LowestMatch(bytes, at, V::Mask(a.Block(at)) & kAllBits<V> & ~seen, plan);
    if (q != UINT32_MAX) return q;
  }
  return n;
}

// The highest match below n, from the top down as ScanUp goes up (the last block whole,
// then aligned blocks four at a time); n for none.
template <class V, bool kFold, bool kTwo>
ULONG ScanDown(const BYTE* bytes, ULONG n, const ScanPlan& plan) {
  constexpr ULONG w = V::kWidth;
  if (n < w) {
    for (ULONG p = n; p-- > 0;) {
      if (PlanMatchesAt(bytes + p, plan)) return p;
    }
    return n;
  }
  const Anchors<V, kFold, kTwo> a(bytes, plan);
  // The positions from top on have been tried.
  ULONG top = n - static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.first + n) & (w - 1));
  if (top != n) {
    const ULONG q = HighestMatch(bytes, n - w, V::Mask(a.Block(n - w)), plan);
    if (q != UINT32_MAX) return q;
  }
  for (; top >= 4 * w; top -= 4 * w) {
    PrefetchGroup<V>(a.first + top - 4 * w, -kPrefetchAheadBytes);
    if (!a.AnyInGroup(top - 4 * w)) continue;
    const ULONG q = HighestInGroup(bytes, top - 4 * w, a, plan);
    if (q != UINT32_MAX) return q;
  }
  for (; top > 0; top = top >= w ? top - w : 0) {
    // The last block begins at 0; its positions from top on have been tried.
    const ULONG at = top >= w ? top - w : 0;
    const uint32_t below = static_cast<uint32_t>((uint64_t{1} << (top - at)) - 1);
    const ULONG q = HighestMatch(bytes, at, V::Mask(a.Block(at)) & below, plan);
    if (q != UINT32_MAX) return q;
  }
  return n;
}

// The scan of the plan's kind on vectors V: which anchors fold, whether they are two.
template <class V>
ULONG ScanWith(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  const bool fold = (plan.fold[plan.first] | plan.fold[plan.last]) != 0;
  const bool two = plan.first != plan.last;
  using Scan = ULONG (*)(const BYTE*, ULONG, const ScanPlan&);
  // By [backward][fold][two].
  static constexpr Scan kScans[2][2][2] = {
      {{ScanUp<V, false, false>, ScanUp<V, false, true>},
       {ScanUp<V, true, false>, ScanUp<V, true, true>}},
      {{ScanDown<V, false, false>, ScanDown<V, false, true>},
       {ScanDown<V, true, false>, ScanDown<V, true, true>}},
  };
  return kScans[backward][fold][two](bytes, n, plan);
}

}  // namespace

#endif  // QUANDREL_DEVICE_PATTERN_SCAN_KERNEL_H
