// The scan's AVX2 path: this file alone is built with the AVX2 instructions, and runs only
// where the processor has them (PlanScan chooses it).
#include <immintrin.h>

#include "device/pattern_scan.h"
#include "device/pattern_scan_kernel.h"

namespace {

// Thirty-two bytes at a time.
struct Avx2 {
  using Reg = __m256i;
  static constexpr ULONG kWidth = 32;
  static Reg Splat(BYTE value) { return _mm256_set1_epi8(static_cast<char>(value)); }
  static Reg Load(const BYTE* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg Eq(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static uint32_t Mask(Reg a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
  static bool Any(Reg a) { return _mm256_movemask_epi8(a) != 0; }
};

}  // namespace

// The lowest or highest match, 32 positions at a time.
ULONG ScanPositionsAvx2(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  return ScanWith<Avx2>(bytes, n, plan, backward);
}
