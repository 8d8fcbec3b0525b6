// The scan's plan, its portable path (SSE2, which every x86-64 processor has; one position
// at a time elsewhere) and the choice of the AVX2 path (pattern_scan_avx2.cpp).
#include "device/pattern_scan.h"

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

// A pattern that cares for nothing matches at every position; any other is scanned on
// the plan's path.
ULONG ScanPositions(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  if (n == 0) return 0;
  if (!plan.cares) return backward ? n - 1 : 0;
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

void ForcePortableScan(bool on) { portableForced = on; }
