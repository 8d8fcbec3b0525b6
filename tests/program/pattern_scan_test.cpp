// The scan of plain memory against a plain comparison position by position: buffers at
// every alignment of a vector, counts of positions around the scan's blocks and
// its groups of four blocks, patterns of several lengths with bytes that may be anything,
// planted once or twice at every place, forward and backward, on both vector paths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/pattern_scan.h"
#include "device/range_search.h"

namespace {

using Bytes = std::vector<BYTE>;

// The lowest (or highest) position below n at which the plan lies in bytes; n for none.
ULONG PlainScan(const BYTE* bytes, ULONG n, const ScanPlan& plan, bool backward) {
  for (ULONG k = 0; k < n; ++k) {
    const ULONG p = backward ? n - 1 - k : k;
    if (PlanMatchesAt(bytes + p, plan)) return p;
  }
  return n;
}

// A pattern of the given bytes, a zero in care making that byte a wildcard.
SearchPattern PatternOf(const Bytes& bytes, const Bytes& care) {
  SearchPattern pattern = ExactPattern(bytes.data(), static_cast<SHORT>(bytes.size()));
  for (size_t i = 0; i < care.size(); ++i) pattern.care[i] = care[i];
  return pattern;
}

// Restores the processor's choice of path when a test ends.
class PatternScanTest : public testing::Test {
 protected:
  void TearDown() override { ForcePortableScan(false); }
};

TEST_F(PatternScanTest, AgreesWithThePlainComparisonAtEveryAlignmentAndPlace) {
  struct Row {
    Bytes bytes;
    Bytes care;  // empty: every byte cared for
  } rows[] = {
      {{0xB9}, {}},
      {{0x4D, 0x5A}, {}},
      {{0x11, 0x22, 0x33, 0x44, 0x55}, {1, 0, 1, 0, 1}},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
        0x0C, 0x0D},
       {}},
  };
  // Around one block of 16 and of 32, and around groups of four blocks of either.
  const ULONG counts[] = {0,  1,   15,  16,  17,  31,  32,  33,  63,
                          64, 65, 127, 128, 129, 130, 191, 257, 300};
  std::mt19937 random(22);
  for (bool portable : {false, true}) {
    ForcePortableScan(portable);
    for (const Row& row : rows) {
      const ScanPlan plan = PlanScan(PatternOf(row.bytes, row.care));
      for (ULONG align = 0; align <= 40; ++align) {
        for (ULONG n : counts) {
          // A background where the pattern's first and last bytes are frequent, so that
          // many places fit them and fewer the whole pattern.
          Bytes buffer(align + n + row.bytes.size() + 64);
          for (BYTE& b : buffer) {
            const uint32_t pick = random() % 16;
            b = pick == 0 ? row.bytes.front() : pick == 1 ? row.bytes.back() : 0xC0 | pick;
          }
          // Nothing planted (at n), then the pattern at every third place and the last
          // few, alone and with a second copy further on (overlapping where it is long).
          for (ULONG at = 0; at <= n; at += (at + 4 < n ? 3 : 1)) {
            for (ULONG apart : {ULONG{0}, ULONG{1}, ULONG{37}}) {
              Bytes copy = buffer;
              BYTE* planted = copy.data() + align;
              if (at < n) std::copy(row.bytes.begin(), row.bytes.end(), planted + at);
              if (at < n && apart > 0 && at + apart < n) {
                std::copy(row.bytes.begin(), row.bytes.end(), planted + at + apart);
              }
              for (bool backward : {false, true}) {
                ASSERT_EQ(ScanPositions(planted, n, plan, backward),
                          PlainScan(planted, n, plan, backward))
                    << "portable " << portable << ", length " << row.bytes.size()
                    << ", alignment " << align << ", " << n << " positions, planted at " << at
                    << " and " << apart << " on, backward " << backward;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
