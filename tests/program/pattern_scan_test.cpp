// The scan of plain memory against a plain comparison position by position: buffers at
// every alignment of a vector, counts of positions around the scan's blocks and
// its groups of four blocks, patterns of several lengths with bytes that may be anything,
// planted once or twice at every place, forward and backward, on both vector paths; and
// long buffers whose stretches hold the pattern's bytes often or never, so that the scan
// goes from memchr to the filter and back and from one anchor to the next, with a plan
// that has learnt from the scans before and a new one.
#include <gtest/gtest.h>

#include <cstring>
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

// A pattern of the given text, in either case when caseless.
SearchPattern TextPattern(const char* text, bool caseless) {
  const Bytes bytes(text, text + std::strlen(text));
  SearchPattern pattern = PatternOf(bytes, {});
  pattern.caseless = caseless;
  return pattern;
}

TEST_F(PatternScanTest, AgreesWithThePlainComparisonWhereAnchorsGoFromRareToCommon) {
  struct Row {
    const char* name;
    SearchPattern pattern;
  } rows[] = {
      {"two bytes", PatternOf({0x4D, 0x5A}, {})},
      {"one value twice around a wildcard", PatternOf({0x90, 0x00, 0x90}, {1, 0, 1})},
      {"eight bytes", PatternOf({0x9E, 0x3E, 0xC6, 0x6F, 0x44, 0x6D, 0x60, 0xB9}, {})},
      {"text, exact", TextPattern("Mz-Pe", false)},
      {"text in either case, a dash to look for", TextPattern("Mz-Pe", true)},
      {"text in either case, letters only", TextPattern("mzpe", true)},
  };
  // Stretches of bytes that hold the pattern's own bytes (in either case) one time in
  // four, or none of them, of lengths around the filter's stretches.
  const ULONG stretches[] = {700, 2048, 5000, 300, 6000, 4096, 1500, 3000};
  std::mt19937 random(2222);
  for (bool portable : {false, true}) {
    ForcePortableScan(portable);
    for (const Row& row : rows) {
      const SearchPattern& pattern = row.pattern;
      const ULONG length = static_cast<ULONG>(pattern.length);
      Bytes buffer;
      for (size_t s = 0; s < std::size(stretches); ++s) {
        for (ULONG i = 0; i < stretches[s]; ++i) {
          const BYTE own = pattern.bytes[random() % length];
          const BYTE own_case = random() % 2 ? own : static_cast<BYTE>(own ^ 0x20);
          const bool often = s % 2 == 1 && random() % 4 == 0;
          buffer.push_back(often ? own_case : static_cast<BYTE>(0xA0 | (random() % 16)));
        }
      }
      const ULONG n = static_cast<ULONG>(buffer.size()) - length + 1;
      const ScanPlan learnt = PlanScan(pattern);
      // Nothing planted (at n), then places in every stretch and at its edges.
      for (ULONG at = 0; at <= n; at = at + 1 + random() % 31) {
        Bytes copy = buffer;
        for (ULONG i = 0; i < length && at < n; ++i) {
          if (pattern.care[i]) copy[at + i] = pattern.bytes[i];
        }
        for (bool backward : {false, true}) {
          const ULONG want = PlainScan(copy.data(), n, learnt, backward);
          const ScanPlan fresh = PlanScan(pattern);
          for (const ScanPlan* plan : {&fresh, &learnt}) {
            ASSERT_EQ(ScanPositions(copy.data(), n, *plan, backward), want)
                << row.name << ", portable " << portable << ", planted at " << at
                << ", backward " << backward << ", plan " << (plan == &fresh ? "new" : "learnt");
          }
        }
      }
    }
  }
}

}  // namespace
