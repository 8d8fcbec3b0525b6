// The difference scan through the real driver with a reference, checked against a plain
// comparison of the two images byte by byte: random images that differ at random places,
// on 1 to 8 threads, both directions and the summary, with holes on one side (the shorter
// image) and on both (past both); the pages CompareBytes counts; the refusals and the
// summary's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "device/difference_scan.h"
#include "fresh_program_state.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "tests/kestrin/buffer_source.h"
#include "ui/difference_commands.h"
#include "ui/status_box.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr uint64_t kMb = 0x100000;

// The byte at a of an image, 0xFF past its end, as the driver reads it.
BYTE At(const Bytes& image, uint64_t a) { return a < image.size() ? image[a] : 0xFF; }

// Every address up to last at which the two images read differently, in order.
std::vector<PhysAddr> PlainDifferences(const Bytes& a, const Bytes& b, PhysAddr last) {
  std::vector<PhysAddr> found;
  const uint64_t held = std::max(a.size(), b.size());
  for (uint64_t p = 0; p < held && p <= last; ++p) {
    if (At(a, p) != At(b, p)) found.push_back(p);
  }
  return found;
}

// An image of size bytes of random runs: zeros, 0xFF, random bytes, a few pages each.
Bytes RandomImage(uint64_t size, std::mt19937& random) {
  Bytes image(size);
  for (uint64_t page = 0; page < size; page += 0x1000) {
    const unsigned kind = random() % 3;
    for (uint64_t i = page; i < std::min(size, page + 0x1000); ++i) {
      image[i] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<BYTE>(random());
    }
  }
  return image;
}

// A copy of image size bytes long (cut, or grown with 0xFF as a hole reads) with count
// bytes changed at random places, clustered now and then at a 4 KB or 64 KB edge.
Bytes Changed(const Bytes& image, uint64_t size, int count, std::mt19937& random) {
  Bytes changed(image.begin(), image.begin() + static_cast<ptrdiff_t>(std::min(size, image.size())));
  changed.resize(size, 0xFF);
  for (int i = 0; i < count; ++i) {
    uint64_t at = random() % size;
    if (i % 4 == 0) at = (at & ~uint64_t{0xFFFF}) + (random() % 2 ? 0 : 0xFFFF);
    if (i % 4 == 1) at = (at & ~uint64_t{0xFFF}) + (random() % 2 ? 0 : 0xFFF);
    changed[at] = static_cast<BYTE>(changed[at] ^ (1 + random() % 255));
  }
  return changed;
}

class DifferenceScanTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    Close();
    SetSearchThreads(DefaultSearchThreads());
    os2::PlatformStop();
  }

  // Serves shown through the driver with reference as its reference.
  void Serve(const Bytes& shown, const Bytes& reference) {
    Close();
    shown_ = shown;
    reference_ = reference;
    kestrin::Comparison comparison;
    comparison.reference = std::make_unique<kestrin::BufferSource>(reference);
    comparison.reference_name = "reference";
    kestrin::InstallSource(std::make_unique<kestrin::BufferSource>(shown), "", std::move(comparison));
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    open_ = true;
    last_ = QueryLastAddress();
    expected_ = PlainDifferences(shown_, reference_, last_);
  }
  // Closes the device when it is open.
  void Close() {
    if (open_) CloseMemoryDevice();
    open_ = false;
  }

  // The plain answer for start..end in direction: the address, or none.
  std::optional<PhysAddr> PlainFind(PhysAddr start, PhysAddr end, SearchDirection direction) const {
    auto low = std::lower_bound(expected_.begin(), expected_.end(), start);
    auto high = std::upper_bound(expected_.begin(), expected_.end(), end);
    if (low == high) return std::nullopt;
    return direction == SearchDirection::Forward ? *low : *(high - 1);
  }

  // The scan's answer for start..end in direction.
  std::optional<PhysAddr> Find(PhysAddr start, PhysAddr end, SearchDirection direction) const {
    PhysAddr found = 0xDEAD;
    const SearchOutcome outcome = FindDifference(start, end, direction, nullptr, &found);
    if (outcome != SearchOutcome::Found) {
      EXPECT_EQ(outcome, SearchOutcome::NotFound);
      EXPECT_EQ(found, 0u);
      return std::nullopt;
    }
    return found;
  }

  // The plain summary of start..end.
  DifferenceSummary PlainSummary(PhysAddr start, PhysAddr end) const {
    DifferenceSummary s = {};
    uint64_t lastPage = UINT64_MAX;
    for (PhysAddr a : expected_) {
      if (a < start || a > end) continue;
      if (s.bytes++ == 0) s.first = a;
      s.last = a;
      if (a / DIFFERENCE_PAGE_BYTES != lastPage) ++s.pages;
      lastPage = a / DIFFERENCE_PAGE_BYTES;
    }
    return s;
  }

  // Checks finds in both directions and the summary of random ranges against the plain
  // comparison, on every number of threads.
  void AgreeOnRandomRanges(std::mt19937& random, const std::string& what) {
    const uint64_t held = std::max(shown_.size(), reference_.size());
    for (int threads = 1; threads <= SEARCH_THREADS_MAX; ++threads) {
      SetSearchThreads(threads);
      for (int round = 0; round < 6; ++round) {
        PhysAddr start = random() % (held + kMb);
        PhysAddr end = round % 3 == 0 ? last_ : std::min<PhysAddr>(last_, start + random() % (3 * kMb));
        if (round == 0) start = 0;
        const std::string name = what + ", " + std::to_string(threads) + " threads, " +
                                 std::to_string(start) + ".." + std::to_string(end);
        for (SearchDirection d : {SearchDirection::Forward, SearchDirection::Backward}) {
          EXPECT_EQ(Find(start, end, d), PlainFind(start, end, d))
              << name << (d == SearchDirection::Forward ? " forward" : " backward");
        }
        DifferenceSummary got = {};
        const SearchOutcome outcome = SummariseDifferences(start, end, nullptr, &got);
        const DifferenceSummary want = PlainSummary(start, end);
        EXPECT_EQ(outcome, want.bytes ? SearchOutcome::Found : SearchOutcome::NotFound) << name;
        EXPECT_EQ(got.bytes, want.bytes) << name;
        EXPECT_EQ(got.pages, want.pages) << name;
        EXPECT_EQ(got.first, want.first) << name;
        EXPECT_EQ(got.last, want.last) << name;
      }
    }
  }

  os2::VirtualClock clock_;
  bool open_ = false;
  Bytes shown_, reference_;
  PhysAddr last_ = 0;
  std::vector<PhysAddr> expected_;
};

TEST_F(DifferenceScanTest, RandomImagesAgreeWithThePlainComparison) {
  struct Row {
    const char* name;
    uint64_t shownBytes;
    uint64_t referenceBytes;
    int changes;
  } rows[] = {
      {"the same size, a few changes", 3 * kMb, 3 * kMb, 12},
      {"the same size, none", 2 * kMb, 2 * kMb, 0},
      {"the same size, many", 3 * kMb, 3 * kMb, 3000},
      {"a hole on the shown side past 2 MB", 2 * kMb, 5 * kMb, 20},
      {"a hole on the reference's side past 1 MB", 4 * kMb, kMb + 0x123, 20},
  };
  std::mt19937 random(23);
  for (const Row& row : rows) {
    const Bytes image = RandomImage(std::max(row.shownBytes, row.referenceBytes), random);
    const Bytes shown(image.begin(), image.begin() + static_cast<ptrdiff_t>(row.shownBytes));
    Serve(shown, Changed(image, row.referenceBytes, row.changes, random));
    AgreeOnRandomRanges(random, row.name);
  }
}

TEST_F(DifferenceScanTest, ADifferenceAtEitherEndOfTheRangeIsFoundAndNoneOutsideIt) {
  Bytes shown(2 * kMb, 0x11);
  Bytes reference = shown;
  reference[0x10000] = 0x22;
  reference[0x1FFFF] = 0x22;
  Serve(shown, reference);
  struct Row {
    PhysAddr start, end;
    std::optional<PhysAddr> forward, backward;
  } rows[] = {
      {0x10000, 0x1FFFF, 0x10000, 0x1FFFF},
      {0x10000, 0x10000, 0x10000, 0x10000},
      {0x10001, 0x1FFFE, std::nullopt, std::nullopt},
      {0x1FFFF, last_, 0x1FFFF, 0x1FFFF},
      {0, 0xFFFF, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Find(row.start, row.end, SearchDirection::Forward), row.forward) << row.start;
    EXPECT_EQ(Find(row.start, row.end, SearchDirection::Backward), row.backward) << row.start;
  }
}

// The poll's answer stops the scan; its shares rise to below 100.
TEST_F(DifferenceScanTest, APollThatSaysStopCancelsAndSharesRise) {
  Serve(Bytes(8 * kMb, 0x5A), Bytes(8 * kMb, 0x5A));
  struct Polls {
    std::vector<USHORT> shares;
    size_t stopAt;
  } polls = {{}, 3};
  const SearchProgress progress = {[](void* context, USHORT percent) -> USHORT {
                                     auto* p = static_cast<Polls*>(context);
                                     p->shares.push_back(percent);
                                     return p->shares.size() < p->stopAt;
                                   },
                                   &polls};
  PhysAddr found = 0xDEAD;
  EXPECT_EQ(FindDifference(0, last_, SearchDirection::Forward, &progress, &found),
            SearchOutcome::Cancelled);
  EXPECT_EQ(found, 0u);
  ASSERT_EQ(polls.shares.size(), 3u);
  EXPECT_TRUE(std::is_sorted(polls.shares.begin(), polls.shares.end()));
  polls = {{}, SIZE_MAX};
  DifferenceSummary summary = {};
  EXPECT_EQ(SummariseDifferences(0, last_, &progress, &summary), SearchOutcome::NotFound);
  EXPECT_TRUE(std::is_sorted(polls.shares.begin(), polls.shares.end()));
  EXPECT_LT(polls.shares.back(), 100);
}

TEST(CompareBytesTest, CountsBytesAndThePagesOfTheSpaceThatHoldThem) {
  struct Row {
    const char* name;
    PhysAddr base;
    std::vector<ULONG> changed;  // offsets from base
    ULONGLONG pages;
  } rows[] = {
      {"none", 0x1000, {}, 0},
      {"one byte", 0x1000, {5}, 1},
      {"two in one page", 0x1000, {5, 0xFFF}, 1},
      {"either side of a page edge", 0x1000, {0xFFF, 0x1000}, 2},
      {"a base not aligned: the edge lies inside", 0x1800, {0x7FF, 0x800}, 2},
      {"a base not aligned: one page", 0x1800, {0, 0x7FF}, 1},
      {"the last byte", 0x1000, {0x2FFF}, 1},
  };
  for (const Row& row : rows) {
    Bytes a(0x3000, 0x42);
    Bytes b = a;
    for (ULONG at : row.changed) b[at] = 0x43;
    const DifferenceSummary s = CompareBytes(a.data(), b.data(), 0x3000, row.base);
    EXPECT_EQ(s.bytes, row.changed.size()) << row.name;
    EXPECT_EQ(s.pages, row.pages) << row.name;
    EXPECT_EQ(s.first, row.changed.empty() ? 0 : row.base + row.changed.front()) << row.name;
    EXPECT_EQ(s.last, row.changed.empty() ? 0 : row.base + row.changed.back()) << row.name;
  }
}

TEST(DifferenceRefusalTest, TheReferenceFirstThenThePhysicalView) {
  struct Row {
    bool referenceSet;
    bool linearView;
    PCSZ refusal;
  } rows[] = {
      {false, false, STATUS_NO_REFERENCE},
      {false, true, STATUS_NO_REFERENCE},
      {true, true, STATUS_PHYSICAL_ONLY},
      {true, false, nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(DifferenceRefusal(row.referenceSet, row.linearView), row.refusal)
        << row.referenceSet << row.linearView;
  }
}

TEST(DifferenceSummaryTextTest, CountsInDecimalAddressesInTheColumnsDigits) {
  EXPECT_EQ(DifferenceSummaryText({1234, 5, 0x10, 0xFFFFF0}, 8),
            "Differing bytes: 1234\nDiffering 4 KB pages: 5\nFirst: 00000010\nLast: 00FFFFF0");
  EXPECT_EQ(DifferenceSummaryText({2, 2, 0xFFF, 0x100000003}, 9),
            "Differing bytes: 2\nDiffering 4 KB pages: 2\nFirst: 000000FFF\nLast: 100000003");
}

}  // namespace
