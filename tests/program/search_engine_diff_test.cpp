// The range search against a plain reference over spaces of random islands on a
// background of holes (0xFF) and zeros not stored: patterns of every length with bytes
// that may be anything and letters in either case, planted in the islands and across
// their edges, searched forward and backward over ranges cut at every alignment, across
// holes and 4 GB boundaries, long enough to be split among 1 to 8 threads, on both vector
// paths. Every search must give the reference's address or "not found".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "device/pattern_scan.h"
#include "device/range_search.h"
#include "fresh_program_state.h"
#include "os2/boot/platform.h"
#include "recording_memory.h"
#include "scoped_variable.h"

namespace {

using Bytes = std::vector<BYTE>;
using testing_program::AddressRun;

constexpr uint64_t kMb = 0x100000;
constexpr uint64_t kFourGb = uint64_t{1} << 32;
constexpr ULONG kIslandBytes = 0x1000;

// A space: its last address, its islands of random bytes and its runs of zeros not
// stored; every other byte is a hole, reading 0xFF.
struct Layout {
  uint64_t last;
  std::vector<uint64_t> islands;  // each kIslandBytes long, in address order
  std::vector<AddressRun> zeros;
};

// The byte at an address as the reference reads it.
class Space {
 public:
  Space(const Layout& layout, std::mt19937& random) : layout_(layout) {
    for (size_t i = 0; i < layout.islands.size(); ++i) {
      Bytes bytes(kIslandBytes);
      for (BYTE& b : bytes) b = static_cast<BYTE>(random());
      islands_.push_back(bytes);
    }
  }
  const Layout& layout() const { return layout_; }
  Bytes& island(size_t i) { return islands_[i]; }
  const Bytes& island(size_t i) const { return islands_[i]; }

  BYTE At(uint64_t address) const {
    for (size_t i = 0; i < islands_.size(); ++i) {
      const uint64_t at = layout_.islands[i];
      if (address >= at && address < at + kIslandBytes) return islands_[i][address - at];
    }
    for (const AddressRun& run : layout_.zeros) {
      if (address >= run.begin && address < run.end) return 0x00;
    }
    return 0xFF;
  }

  // The addresses where a stretch of one background byte ends and another begins: the
  // islands' edges and the zero runs' edges.
  std::vector<uint64_t> Edges() const {
    std::vector<uint64_t> edges;
    for (uint64_t at : layout_.islands) {
      edges.push_back(at);
      edges.push_back(at + kIslandBytes);
    }
    for (const AddressRun& run : layout_.zeros) {
      edges.push_back(run.begin);
      edges.push_back(run.end);
    }
    std::sort(edges.begin(), edges.end());
    return edges;
  }

 private:
  Layout layout_;
  std::vector<Bytes> islands_;
};

// An ASCII letter in lower case.
BYTE Lower(BYTE b) { return b >= 'A' && b <= 'Z' ? static_cast<BYTE>(b + 32) : b; }

// Whether the pattern lies at p, byte by byte.
bool PlainMatchAt(const Space& space, uint64_t p, const SearchPattern& pattern) {
  for (SHORT i = 0; i < pattern.length; ++i) {
    if (!pattern.care[i]) continue;
    const BYTE b = space.At(p + static_cast<uint64_t>(i));
    const BYTE want = pattern.bytes[i];
    if (b != want && !(pattern.caseless && Lower(b) == Lower(want))) return false;
  }
  return true;
}

// The lowest (or highest) match wholly within start..end. Every position whose bytes
// touch an edge is tried; between two edges all bytes are one background byte, so the
// positions wholly there all match or all do not, and the first and last of them stand
// for the rest.
std::optional<PhysAddr> PlainSearch(const Space& space, uint64_t start, uint64_t end,
                                    const SearchPattern& pattern, bool backward) {
  const uint64_t len = static_cast<uint64_t>(pattern.length);
  if (end - start + 1 < len) return std::nullopt;
  const uint64_t lastPos = end - len + 1;
  std::vector<uint64_t> tried = {start, lastPos};
  std::vector<uint64_t> edges = space.Edges();
  for (uint64_t e : edges) {
    // Positions whose bytes hold both e - 1 and e, and the first and last wholly after e.
    for (uint64_t k = 1; k < len && k <= e; ++k) tried.push_back(e - k);
    tried.push_back(e);
    if (e >= len) tried.push_back(e - len);
  }
  for (uint64_t at : space.layout().islands) {
    for (uint64_t p = at; p < at + kIslandBytes; ++p) tried.push_back(p);
  }
  std::optional<PhysAddr> best;
  for (uint64_t p : tried) {
    if (p < start || p > lastPos || !PlainMatchAt(space, p, pattern)) continue;
    if (!best || (backward ? p > *best : p < *best)) best = p;
  }
  return best;
}

// A pattern of length bytes: random, letters for a caseless one, a wildcard at the given
// place (1 to length - 2) and at a few others, never first or last; or made of one fill
// byte, with wildcards.
SearchPattern MakePattern(int length, int wildcard, bool caseless, int fill, std::mt19937& random) {
  SearchPattern p{};
  p.length = static_cast<SHORT>(length);
  p.caseless = caseless;
  for (int i = 0; i < length; ++i) {
    p.bytes[i] = fill >= 0  ? static_cast<BYTE>(fill)
                 : caseless ? static_cast<BYTE>((random() % 2 ? 'a' : 'A') + random() % 26)
                            : static_cast<BYTE>(random());
    p.care[i] = 1;
    if (i > 0 && i < length - 1 && (i == wildcard || random() % 5 == 0)) p.care[i] = 0;
  }
  return p;
}

// Writes the pattern into the island at offset, as far as it fits, with its wildcards
// random and its letters in either case.
void Plant(Bytes& island, long offset, const SearchPattern& p, std::mt19937& random) {
  for (int i = 0; i < p.length; ++i) {
    const long at = offset + i;
    if (at < 0 || at >= static_cast<long>(island.size())) continue;
    BYTE b = p.care[i] ? p.bytes[i] : static_cast<BYTE>(random());
    if (p.caseless && Lower(b) >= 'a' && Lower(b) <= 'z' && random() % 2) b ^= 0x20;
    island[static_cast<size_t>(at)] = b;
  }
}

// The bytes as hex pairs, with ?? for a wildcard, for naming a failing case.
std::string Describe(const SearchPattern& p) {
  std::string text = p.caseless ? "(?i) " : "";
  char pair[4];
  for (int i = 0; i < p.length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X ", p.bytes[i]);
    text += p.care[i] ? pair : "?? ";
  }
  return text;
}

class SearchEngineDiffTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override { os2::PlatformStart(&clock, nullptr); }
  void TearDown() override {
    ForcePortableScan(false);
    SetSearchThreads(DefaultSearchThreads());
    os2::PlatformStop();
  }

  // Serves the space through the recording device, its islands written and every other
  // byte described as a hole or a run of zeros, with the view mapped at 0.
  void Serve(const Space& space) {
    std::fill(memory.bytes.begin(), memory.bytes.end(), 0xFF);
    memory.planted.clear();
    memory.last_address = space.layout().last;
    testing_program::RegisterRecordingDevice(&memory);
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    ASSERT_EQ(QueryLastAddress(), space.layout().last);
    for (size_t i = 0; i < space.layout().islands.size(); ++i) {
      memory.Put(space.layout().islands[i], space.island(i).data(), kIslandBytes);
    }
    memory.holes.clear();
    uint64_t from = 0;
    auto hole = [&](uint64_t to) {
      if (to > from) memory.holes.push_back({from, to});
    };
    std::vector<std::pair<uint64_t, uint64_t>> held;
    for (uint64_t at : space.layout().islands) held.push_back({at, at + kIslandBytes});
    for (const AddressRun& run : space.layout().zeros) held.push_back({run.begin, run.end});
    std::sort(held.begin(), held.end());
    for (const auto& [begin, end] : held) {
      hole(begin);
      from = end;
    }
    hole(space.layout().last + 1);
    for (const AddressRun& run : space.layout().zeros) memory.holes.push_back(run);
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  }

  // Runs the search on threads threads and the path asked for, against the reference.
  void Agree(uint64_t start, uint64_t end, const SearchPattern& p,
             bool backward, int threads, bool portable, const std::optional<PhysAddr>& want) {
    SetSearchThreads(threads);
    ForcePortableScan(portable);
    PhysAddr found = 0xDEAD;
    const SearchOutcome outcome =
        SearchRange(start, end, p, backward ? SearchDirection::Backward : SearchDirection::Forward,
                    nullptr, &found);
    memory.log.clear();
    const std::optional<PhysAddr> got =
        outcome == SearchOutcome::Found ? std::optional<PhysAddr>(found) : std::nullopt;
    EXPECT_EQ(got, want) << Describe(p) << (backward ? "backward " : "forward ") << std::hex
                         << start << ".." << end << std::dec << " threads " << threads
                         << (portable ? " SSE2" : " AVX2 where there");
    if (outcome != SearchOutcome::Found) {
      EXPECT_EQ(found, 0u);
    }
  }

  // Every length, with and without either case, fill patterns among them; each planted in
  // islands and searched over ranges cut near the islands at random alignments and over
  // ranges long enough to be split, each against the reference, on a thread count that
  // goes round 1 to 8 and on one thread, on both paths.
  void AgreeOver(const Layout& layout, uint32_t seed, bool longBackward) {
    std::mt19937 random(seed);
    int turn = 0;
    for (int length = 1; length <= SEARCH_PATTERN_MAX; ++length) {
      for (int kind = 0; kind < 4; ++kind) {
        Space space(layout, random);
        const int fill = kind == 3 ? (random() % 2 ? 0xFF : 0x00) : -1;
        const int wildcard = length > 2 ? 1 + turn % (length - 2) : 0;
        const SearchPattern p = MakePattern(length, wildcard, kind == 1, fill, random);
        for (size_t i = 0; i < layout.islands.size(); ++i) {
          // At the island's edges (partly outside it) and somewhere inside.
          const long places[] = {-static_cast<long>(random() % length), 
                                 static_cast<long>(kIslandBytes) - 1 - static_cast<long>(random() % length),
                                 static_cast<long>(random() % kIslandBytes)};
          Plant(space.island(i), places[random() % 3], p, random);
        }
        Serve(space);
        for (int cut = 0; cut < 4; ++cut) {
          const size_t i = random() % layout.islands.size();
          const uint64_t at = layout.islands[i];
          const bool split = cut >= 2;
          const uint64_t below = split ? 70 * kMb + random() % 64 : random() % 200;
          const uint64_t above = split ? 70 * kMb + random() % 64 : random() % 200;
          const uint64_t start = at > below ? at - below : 0;
          const uint64_t end = std::min(layout.last, at + kIslandBytes + above);
          for (bool backward : {false, true}) {
            if (backward && split && !longBackward) continue;
            const std::optional<PhysAddr> want = PlainSearch(space, start, end, p, backward);
            const int threads = 1 + turn++ % SEARCH_THREADS_MAX;
            for (bool portable : {false, true}) {
              Agree(start, end, p, backward, threads, portable, want);
            }
            Agree(start, end, p, backward, 1, false, want);
          }
        }
        CloseMemoryDevice();
      }
    }
  }

  os2::VirtualClock clock;
  testing_program::RecordedMemory memory;
};

// A 4 GB space of 32-bit requests: islands in the first 16 MB and above it, some of them
// a MB or two apart past the first 32 MB of a long range, so that one round of a split
// search puts them in different threads' parts, and one at the top.
TEST_F(SearchEngineDiffTest, A4GbSpaceOfIslandsAndHoles) {
  const Layout layout = {0xFFFFFFFF,
                         {0x10, 0x7FF8, 0xFFF000, 48 * kMb + 5, 49 * kMb - 3, 50 * kMb + 0x8777,
                          52 * kMb + 0xFFF0, 112 * kMb + 0x777, 0xFFFFFFFF - kIslandBytes + 1},
                         {}};
  AgreeOver(layout, 22, true);
}

// A 64 GB space of 64-bit requests: islands across 4 GB and 8 GB, zeros not stored across
// 12 GB and a run of them beside an island, and one at the top.
TEST_F(SearchEngineDiffTest, A64GbSpaceAcross4GbBoundaries) {
  const Layout layout = {0xFFFFFFFFF,
                         {0x100, kFourGb - 0x800, 2 * kFourGb - 7, 2 * kFourGb + 40 * kMb,
                          2 * kFourGb + 41 * kMb + 3, 2 * kFourGb + 43 * kMb - 0x10,
                          3 * kFourGb + kMb, 0xFFFFFFFFF - kIslandBytes + 1},
                         {{3 * kFourGb - 0x1234, 3 * kFourGb + kMb, 0x00}}};
  AgreeOver(layout, 23, false);
}

// The setting: a number from 1 to 8 is taken, anything else gives the default.
TEST(SearchThreadsSetting, ReadsOneDigitFrom1To8) {
  const struct {
    const char* value;
    int threads;
  } rows[] = {{"1", 1}, {"8", 8}, {"3", 3}, {nullptr, DefaultSearchThreads()},
              {"", DefaultSearchThreads()}, {"9", DefaultSearchThreads()},
              {"0", DefaultSearchThreads()}, {"12", DefaultSearchThreads()}};
  testing_program::FreshProgramState fresh;
  os2::VirtualClock clock;
  os2::PlatformStart(&clock, nullptr);
  for (const auto& row : rows) {
    testing_program::ScopedVariable variable("QUANDREL_SEARCH_THREADS", row.value);
    ReadSearchThreadsSetting();
    EXPECT_EQ(SearchThreads(), row.threads) << (row.value ? row.value : "unset");
  }
  SetSearchThreads(DefaultSearchThreads());
  os2::PlatformStop();
}

}  // namespace
