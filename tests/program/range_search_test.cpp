// The range search: chunk boundaries, the mapping sequence, the view's mapping left alone,
// checked against a plain reference search.
#include "device/range_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "fresh_program_state.h"
#include "os2/boot/platform.h"
#include "recording_memory.h"

namespace {

using testing_program::RecordedMemory;

// The lowest p in start..end - length + 1 at which the pattern lies, by brute force.
std::optional<PhysAddr> ReferenceSearch(const std::vector<BYTE>& memory, PhysAddr start,
                                        PhysAddr end, const std::string& pattern) {
  // A comparison of zero bytes succeeds, so without this an empty pattern would be reported at
  // start, where the search has to find nothing.
  if (pattern.empty()) return std::nullopt;
  // The 64-bit p keeps the sum from wrapping near the top of the address space. For 0x5000..0x5002
  // and 4 bytes the first test is 0x5003 <= 0x5002, so nothing is compared.
  for (uint64_t p = start; p + pattern.size() - 1 <= end; ++p) {
    if (std::memcmp(memory.data() + p, pattern.data(), pattern.size()) == 0) {
      return static_cast<PhysAddr>(p);
    }
  }
  return std::nullopt;
}

class RangeSearchTest : public ::testing::Test {
  // Declared before clock and memory, so it resets the module records before they are built and
  // again after they are gone.
  testing_program::FreshProgramState fresh_;

 protected:
  // The order matters: the platform runs before the device is registered, the device is registered
  // before it is opened, and it is open before the view is mapped.
  void SetUp() override {
    os2::PlatformStart(&clock, nullptr);
    std::fill(memory.bytes.begin(), memory.bytes.begin() + testing_program::kMemorySize, 0);
    testing_program::RegisterRecordingDevice(&memory);
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    viewState.viewAddress = kView;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
    // Drops the request that mapped the view here, so the log begins with the search's own
    // requests.
    memory.log.clear();
  }
  void TearDown() override { os2::PlatformStop(); }

  // Runs the search; the result as an optional address, checking found's contract.
  std::optional<PhysAddr> Search(PhysAddr start, PhysAddr end, const std::string& pattern) {
    // The preset shows that a search without a match really writes 0 to found and does not just
    // leave it alone.
    PhysAddr found = 0xDEAD;
    USHORT matched = SearchPhysRange(start, end, reinterpret_cast<const BYTE*>(pattern.data()),
                                     static_cast<SHORT>(pattern.size()), &found);
    if (!matched) {
      EXPECT_EQ(found, 0u);
      return std::nullopt;
    }
    EXPECT_EQ(matched, 1);
    return found;
  }

  // The chunk bases mapped by the last search, checking that no request names the view.
  std::vector<ULONG> ChunkMaps() const {
    for (const testing_program::Request& r : memory.log) {
      EXPECT_NE(r.pointer_in, viewState.viewPtr) << "the view's mapping is not the search's";
    }
    std::vector<ULONG> maps = memory.AddressesOf(DEVFN_MAP);
    EXPECT_FALSE(maps.empty());
    return maps;
  }

  static constexpr PhysAddr kView = 0x3000;
  os2::VirtualClock clock;
  RecordedMemory memory;
};

TEST_F(RangeSearchTest, FindsTheLowestMatchLikeTheReference) {
  // The higher copy is planted first, so the order of planting cannot explain the answer. Starting
  // at 0x1801 cuts the first byte off the lower copy, and starting at 0x2001 cuts it off both.
  memory.Put(0x2000, "needle", 6);
  memory.Put(0x1800, "needle", 6);
  EXPECT_EQ(Search(0x1000, 0x3000, "needle"), ReferenceSearch(memory.bytes, 0x1000, 0x3000, "needle"));
  EXPECT_EQ(Search(0x1000, 0x3000, "needle"), PhysAddr{0x1800});
  EXPECT_EQ(Search(0x1801, 0x3000, "needle"), PhysAddr{0x2000});
  EXPECT_EQ(Search(0x2001, 0x3000, "needle"), std::nullopt);
}

TEST_F(RangeSearchTest, TheEndIsInclusiveAndTheMatchMustLieWithinIt) {
  memory.Put(0x5000, "abcd", 4);
  struct Row {
    PhysAddr start, end;
    const char* pattern;
    std::optional<PhysAddr> found;
  } rows[] = {
      {0x5000, 0x5003, "abcd", 0x5000},      // exactly as long as the pattern
      {0x5000, 0x5002, "abcd", std::nullopt},  // one byte shorter
      {0x4000, 0x5003, "abcd", 0x5000},      // the last position, end - length + 1
      {0x4000, 0x5002, "abcd", std::nullopt},  // it would end past the end
      {0x5002, 0x5003, "abcd", std::nullopt},  // a 2-byte range, a 4-byte pattern
      {0x5000, 0x5000, "a", 0x5000},         // start equal to end, one position
      {0x5003, 0x5003, "d", 0x5003},
      {0x5001, 0x5001, "a", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Search(row.start, row.end, row.pattern), row.found)
        << std::hex << row.start << ".." << row.end << " " << row.pattern;
    // The reference has to pass the same table, since the random test takes its answers as the
    // truth.
    EXPECT_EQ(ReferenceSearch(memory.bytes, row.start, row.end, row.pattern), row.found);
  }
}

TEST_F(RangeSearchTest, ChunksCoverConsecutivePositionsWithOneMappingMore) {
  struct Row {
    ULONG positions;
    std::vector<ULONG> chunkBases;  // relative to start
  } rows[] = {
      {1, {0, 1}},
      {0xFFF0, {0, 0xFFF0}},
      {0xFFF1, {0, 0xFFF0, 0xFFF1}},
      {2 * 0xFFF0, {0, 0xFFF0, 2 * 0xFFF0}},
      {2 * 0xFFF0 + 5, {0, 0xFFF0, 2 * 0xFFF0, 2 * 0xFFF0 + 5}},
  };
  const PhysAddr start = 0x10000;
  for (const Row& row : rows) {
    memory.log.clear();
    const std::string pattern = "xyz";  // not in the zeroed memory
    PhysAddr end = start + row.positions + pattern.size() - 2;
    EXPECT_EQ(Search(start, end, pattern), std::nullopt);
    std::vector<ULONG> expected;
    for (ULONG base : row.chunkBases) expected.push_back(start + base);
    EXPECT_EQ(ChunkMaps(), expected) << row.positions << " positions";
    // Each chunk is released right after it was scanned, and nothing else is requested.
    std::vector<USHORT> functions = memory.Functions();
    ASSERT_EQ(functions.size(), 2 * row.chunkBases.size());
    for (size_t i = 0; i < functions.size(); ++i) {
      EXPECT_EQ(functions[i], i % 2 == 0 ? DEVFN_MAP : DEVFN_UNMAP) << "request " << i;
      EXPECT_EQ(memory.log[i].address_in, expected[i / 2]) << "request " << i;
    }
  }
}

TEST_F(RangeSearchTest, AMatchAcrossAChunkBoundaryIsFoundAtItsTrueAddress) {
  const PhysAddr start = 0x20000;
  for (ULONG shift : {1u, 2u, 3u, 15u}) {
    // The match begins shift bytes before the second chunk. With shift 1 it starts at the first
    // chunk's last position and 15 of its 16 bytes lie beyond, so the scan must read past its
    // positions by length - 1 bytes.
    PhysAddr at = start + SEARCH_CHUNK_SIZE - shift;
    memory.Put(at, "0123456789ABCDEF", 16);
    memory.log.clear();
    EXPECT_EQ(Search(start, start + 0x30000, "0123456789ABCDEF"), at) << "shift " << shift;
    // The second mapping is made although the first chunk already held the match; it is the same
    // extra mapping as after a search that finds nothing.
    EXPECT_EQ(ChunkMaps(), (std::vector<ULONG>{start, start + SEARCH_CHUNK_SIZE}))
        << "found while the first chunk is scanned";
    // Clears the copy, so that the next shift starts from zeros again.
    std::memset(memory.bytes.data() + at, 0, 16);
  }
  memory.Put(start + SEARCH_CHUNK_SIZE, "Q", 1);
  EXPECT_EQ(Search(start, start + 0x30000, "Q"), start + SEARCH_CHUNK_SIZE)
      << "the first position of the second chunk";
}

TEST_F(RangeSearchTest, AMatchAtTheTopOfTheSpaceIsFound) {
  // The last of the 8 bytes lies at 0xFFFFFF, the top of the 16 MB.
  memory.Put(0xFFFFF8, "TOPBYTES", 8);
  EXPECT_EQ(Search(0xFF0000, 0xFFFFFF, "TOPBYTES"), PhysAddr{0xFFFFF8});
  // Seven bytes from 0xFFFFF9 to 0xFFFFFF leave exactly one position; with the end one lower, as
  // in the next search, there is none.
  EXPECT_EQ(Search(0xFFFFF9, 0xFFFFFF, "OPBYTES"), PhysAddr{0xFFFFF9});
  EXPECT_EQ(Search(0xFFFFF9, 0xFFFFFE, "OPBYTES"), std::nullopt);
}

TEST_F(RangeSearchTest, LengthZeroFindsNothingButMapsEveryChunk) {
  const PhysAddr start = 0x1000;
  const PhysAddr end = start + 0xFFF0;  // end - start + 2 = 0xFFF2 positions
  EXPECT_EQ(Search(start, end, ""), std::nullopt);
  // The 0xFFF2 positions split into chunks of 0xFFF0 and 2, followed by the extra mapping at start
  // + 0xFFF2.
  EXPECT_EQ(ChunkMaps(), (std::vector<ULONG>{start, start + 0xFFF0, start + 0xFFF2}));
}

TEST_F(RangeSearchTest, ARangeShorterThanThePatternMapsOneChunkAndComparesNothing) {
  EXPECT_EQ(Search(0x100, 0x101, "abcd"), std::nullopt);
  EXPECT_EQ(memory.Functions(), (std::vector<USHORT>{DEVFN_MAP, DEVFN_UNMAP}));
  EXPECT_EQ(ChunkMaps(), std::vector<ULONG>{0x100});
}

TEST_F(RangeSearchTest, TheViewsMappingIsLeftAsItWas) {
  FARPTR before = viewState.viewPtr;
  memory.Put(0x9000, "here", 4);
  EXPECT_EQ(Search(0x8000, 0xA000, "here"), PhysAddr{0x9000});
  EXPECT_EQ(viewState.viewAddress, kView);
  EXPECT_EQ(viewState.viewPtr, before);
  EXPECT_EQ(ResolveFarPtr(viewState.viewPtr, 256), memory.bytes.data() + kView);
  EXPECT_EQ(os2::SelCount(), 1) << "only the view's mapping is left";
}

TEST_F(RangeSearchTest, RandomRangesAgreeWithTheReference) {
  std::mt19937 random(7);
  const PhysAddr base = 0x400000;
  // Three letters make partial and repeated matches common, which random bytes would hardly ever
  // give. The 0x80000 bytes filled exceed the highest end drawn below, base + 0x5FFFE.
  for (int i = 0; i < 8 * 0x10000; ++i) {
    memory.bytes[base + i] = static_cast<BYTE>('a' + random() % 3);
  }
  for (int round = 0; round < 40; ++round) {
    std::string pattern;
    int length = 1 + static_cast<int>(random() % 16);
    for (int j = 0; j < length; ++j) pattern += static_cast<char>('a' + random() % 3);
    PhysAddr start = base + random() % (3 * 0x10000);
    PhysAddr end = start + random() % (3 * 0x10000);
    // Plant the pattern next to a chunk boundary now and then.
    if (round % 2 == 0) {
      // Places the pattern 1 to 8 bytes before the start of the second or third chunk, so the
      // longer patterns cross the boundary. It may also land past end; the reference decides what
      // to expect in either case.
      PhysAddr at = start + SEARCH_CHUNK_SIZE * (1 + random() % 2) - 1 - random() % 8;
      if (at + pattern.size() <= base + 8 * 0x10000) memory.Put(at, pattern.data(), pattern.size());
    }
    EXPECT_EQ(Search(start, end, pattern), ReferenceSearch(memory.bytes, start, end, pattern))
        << std::hex << start << ".." << end << " '" << pattern << "'";
  }
}

TEST_F(RangeSearchTest, ASpacePast4GbIsSearchedAcrossItIn64BitRequests) {
  constexpr PhysAddr kLast = 0x3FFFFFFFF;
  memory.last_address = kLast;
  ASSERT_EQ(QueryLastAddress(), kLast);
  memory.Put(0xFFFFFFFE, "wide", 4);
  memory.Put(kLast, "\x4D", 1);
  struct Row {
    PhysAddr start, end;
    const char* pattern;
    std::optional<PhysAddr> found;
  } rows[] = {
      {0xFFFF0000, 0x100100000, "wide", 0xFFFFFFFE},   // across 4 GB
      {0xFFFFFFFF, 0x100100000, "wide", std::nullopt},
      {0xFFFFFFFE, 0x100000001, "wide", 0xFFFFFFFE},   // exactly as long as the pattern
      {kLast - 0x20000, kLast, "\x4D", kLast},          // the last byte of the space
  };
  for (const Row& row : rows) {
    memory.log.clear();
    EXPECT_EQ(Search(row.start, row.end, row.pattern), row.found)
        << std::hex << row.start << ".." << row.end << " " << row.pattern;
    for (const testing_program::Request& r : memory.log) {
      EXPECT_TRUE(r.function == DEVFN_MAP64 || r.function == DEVFN_UNMAP64) << r.function;
    }
    const std::vector<PhysAddr> maps = memory.AddressesOf<PhysAddr>(DEVFN_MAP64);
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.front(), row.start);
    for (size_t i = 1; i < maps.size(); ++i) EXPECT_GT(maps[i], maps[i - 1]) << "chunk " << i;
  }
  // The mapping after the last chunk of the space lies just past its last address.
  EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_MAP64).back(), kLast + 1);
}

TEST(ScanChunk, ReadsThroughOneResolutionAndReportsTheOffset) {
  std::vector<BYTE> bytes(0x10000, 0);
  // Position 0xFFEF is the last of 0xFFF0 positions, and the match ends at 0xFFFE, still within
  // the selector.
  std::memcpy(bytes.data() + 0xFFEF, "0123456789ABCDEF", 16);
  // The second argument is the limit, the last valid offset, and not the size of the buffer.
  SEL sel = os2::SelAlloc(bytes.data(), 0xFFFF);
  const BYTE* pattern = reinterpret_cast<const BYTE*>("0123456789ABCDEF");
  ULONG offset = 77;
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFFF0, pattern, 16, &offset), 1);
  EXPECT_EQ(offset, 0xFFEFu);
  offset = 77;
  // One position fewer leaves out the only match, though its bytes could still be read.
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFFEF, pattern, 16, &offset), 0);
  EXPECT_EQ(offset, 77u) << "untouched without a match";
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0, pattern, 16, &offset), 0);
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 10, pattern, 0, &offset), 0);
  // A chunk whose bytes run past the selector's limit is not read at all.
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFFF2, pattern, 16, &offset), 0);
  os2::SelFree(sel);
  // The freed selector no longer resolves, so the scan reports no match and leaves the offset
  // alone.
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 1, pattern, 1, &offset), 0);
  EXPECT_EQ(offset, 77u);
}

// A space of 4 GB that holds the 16 MB (zeros) and an island of 64 KB at 0x3000000 (zeros
// between a 4D at each end); everything else is a hole. The island is there only when
// planted, the holes only when described.
class HoledSpaceTest : public RangeSearchTest {
 protected:
  static constexpr PhysAddr kIsland = 0x3000000;
  static constexpr ULONG kIslandBytes = 0x10000;

  // Plants the island but describes no holes, so that a test can search the same bytes first
  // without a description and then with one.
  void SetUp() override {
    RangeSearchTest::SetUp();
    memory.last_address = 0xFFFFFFFF;
    const std::vector<BYTE> island(kIslandBytes, 0);
    memory.Put(kIsland, island.data(), island.size());
    memory.Put(kIsland, "\x4D", 1);
    memory.Put(kIsland + kIslandBytes - 1, "\x4D", 1);
  }
  // Describes the holes around the 16 MB and the island, up to the last address, which
  // is held.
  void DescribeHoles() {
    // Each run is a first address and the address just past its end. The second run therefore
    // leaves 0xFFFFFFFF held, and the third lies wholly beyond last_address.
    memory.holes = {{testing_program::kMemorySize, kIsland},
                    {kIsland + kIslandBytes, 0xFFFFFFFF},
                    {uint64_t{1} << 32, uint64_t{1} << 33}};
  }
  // The requests of the last search as (function, address in) pairs.
  std::vector<std::pair<USHORT, ULONG>> Requests() const {
    std::vector<std::pair<USHORT, ULONG>> requests;
    for (const testing_program::Request& r : memory.log) {
      requests.push_back({r.function, r.address_in});
    }
    return requests;
  }
};

// Describing holes may spare comparisons but must change neither the answer nor the requests.
// Every row is searched twice, without the description and with it, and the two logs are compared.
TEST_F(HoledSpaceTest, MatchesAtAndAcrossTheEdgesOfHolesAreFoundWithTheSameRequests) {
  // Undescribed bytes outside the 16 MB and the island read as FF, so matches can span an edge: FF
  // 4D is found at kIsland - 1, its FF being the hole's last byte and its 4D the island's first.
  struct Row {
    const char* name;
    PhysAddr start, end;
    // A std::string, because some patterns contain a zero byte; those rows pass the length, as a
    // plain literal would end at the zero.
    std::string pattern;
    std::optional<PhysAddr> found;
  } rows[] = {
      {"FF at the first hole byte", 0, 0x4000000, "\xFF\xFF", 0x1000000},
      {"FF from inside a hole", 0x1800001, 0x4000000, "\xFF\xFF\xFF", 0x1800001},
      {"FF after the island", kIsland, 0x4000000, "\xFF", kIsland + kIslandBytes},
      {"FF 4D into the island", 0x1000000, 0x4000000, "\xFF\x4D", kIsland - 1},
      {"FF 4D from its own position", kIsland - 1, 0x4000000, "\xFF\x4D", kIsland - 1},
      {"FF FF 4D 00 across a chunk's start", kIsland - 2 - SEARCH_CHUNK_SIZE + 1, 0x4000000,
       std::string("\xFF\xFF\x4D\x00", 4), kIsland - 2},
      {"4D FF out of the island", 0x1000000, 0x4000000, "\x4D\xFF", kIsland + kIslandBytes - 1},
      {"00 4D FF FF out of the island", kIsland + 1, 0x4000000, std::string("\x00\x4D\xFF\xFF", 4),
       kIsland + kIslandBytes - 2},
      {"absent", 0x1000000, 0x8000000, "\x4D\x4D", std::nullopt},
      {"FF not wholly within the range", 0x1000000, 0x1000000, "\xFF\xFF", std::nullopt},
  };
  for (const Row& row : rows) {
    memory.holes.clear();
    memory.log.clear();
    EXPECT_EQ(Search(row.start, row.end, row.pattern), row.found) << row.name << ", no holes";
    // Copied now because the log is cleared before the second search.
    const std::vector<std::pair<USHORT, ULONG>> plain = Requests();
    DescribeHoles();
    memory.log.clear();
    EXPECT_EQ(Search(row.start, row.end, row.pattern), row.found) << row.name;
    EXPECT_EQ(Requests(), plain) << row.name;
  }
}

TEST_F(HoledSpaceTest, AOneBytePatternAtTheTopIsFoundAmong2To32Positions) {
  DescribeHoles();
  memory.Put(0xFFFFFFFF, "\x4D", 1);
  // Overwrites the island's two 4D bytes, which would otherwise be found long before the one at
  // the top.
  memory.Put(kIsland, "\x00", 1);
  memory.Put(kIsland + kIslandBytes - 1, "\x00", 1);
  EXPECT_EQ(Search(0, 0xFFFFFFFF, "\x4D"), PhysAddr{0xFFFFFFFF});
  std::vector<ULONG> maps = ChunkMaps();
  // Computed in 64 bits, as 2^32 positions do not fit in 32. Rounding up gives 65553 chunks: 65552
  // full ones reach 0xFFFFFF00 and leave 256 positions for the last.
  const size_t chunks = ((uint64_t{1} << 32) + SEARCH_CHUNK_SIZE - 1) / SEARCH_CHUNK_SIZE;
  ASSERT_EQ(maps.size(), chunks + 1);
  EXPECT_EQ(maps[chunks - 1], 0xFFFFFF00u) << "the last chunk: 256 positions";
  // The next base would be 2^32, so the extra mapping stops at the last address instead.
  EXPECT_EQ(maps[chunks], 0xFFFFFFFFu) << "the mapping after the last does not wrap to 0";
  // Strictly rising bases show that no chunk is visited twice and that the address never wraps.
  for (size_t i = 1; i < maps.size(); ++i) ASSERT_GT(maps[i], maps[i - 1]) << "chunk " << i;
}

// A chunk of a selector: where it begins, its positions, the pattern and the offset
// ScanChunk reports.
struct ChunkRow {
  const char* name;
  USHORT offset;  // where the chunk begins
  ULONG n;
  std::string pattern;
  std::optional<ULONG> found;  // the offset reported
};

// Scans each row's chunk of sel; the offset is untouched when nothing matches.
void CheckChunkRows(SEL sel, const std::vector<ChunkRow>& rows) {
  for (const ChunkRow& row : rows) {
    ULONG offset = 0x77777;
    USHORT matched = ScanChunk(MAKEP(sel, row.offset), row.n,
                               reinterpret_cast<const BYTE*>(row.pattern.data()),
                               static_cast<SHORT>(row.pattern.size()), &offset);
    EXPECT_EQ(matched ? std::optional<ULONG>(offset) : std::nullopt, row.found) << row.name;
    if (!matched) {
      EXPECT_EQ(offset, 0x77777u) << row.name;
    }
  }
}

TEST(ScanChunk, SkipsTheHoleAtTheChunksStartButNotWhatCrossesItsEdge) {
  // A hole of 0x100 bytes, 0x100 held bytes (4D, zeros, 4D), then a hole to the end.
  std::vector<BYTE> bytes(0x10000, 0xFF);
  std::fill(bytes.begin() + 0x100, bytes.begin() + 0x200, 0);
  bytes[0x100] = 0x4D;
  bytes[0x1FF] = 0x4D;
  const std::vector<testing_program::AddressRun> runs = {{0x0, 0x100}, {0x200, 0x10000}};
  const testing_program::HoleRuns holes(&runs);
  SEL sel = os2::SelAlloc(bytes.data(), 0xFFFF);
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0));
  CheckChunkRows(sel, {
      {"FF at the first position", 0, 0xFFF0, "\xFF\xFF", 0x0},
      {"FF in a hole shorter than the pattern", 0xFE, 0x100, "\xFF\xFF\xFF", std::nullopt},
      {"FF after the held bytes", 0x100, 0xFE00, "\xFF\xFF", 0x200},
      {"FF 4D across the hole's end", 0, 0xFFF0, "\xFF\x4D", 0xFF},
      {"the held bytes", 0, 0xFFF0, "\x4D\x00", 0x100},
      {"4D FF into the next hole", 0, 0xFFF0, "\x4D\xFF", 0x1FF},
      {"positions all inside the hole", 0, 0x80, "\x4D\x00", std::nullopt},
      {"the last position reaches the held bytes", 0, 0xFF, "\xFF\x4D", std::nullopt},
      {"one position more", 0, 0x100, "\xFF\x4D", 0xFF},
      {"absent", 0, 0xFFF0, "\x4D\x4D", std::nullopt},
      {"FF within a hole from its middle", 0x300, 0xFC00, std::string(16, '\xFF'), 0x300},
      {"anything else there", 0x300, 0xFC00, "\x4D", std::nullopt},
  });
  os2::SelFree(sel);
}

TEST(ScanChunk, ComparesNoPositionWhollyInsideTheHoleAtItsStart) {
  // Zeros behind a description that calls the first 0x100 bytes a hole: what the search
  // reports shows which positions it compared.
  std::vector<BYTE> bytes(0x10000, 0);
  const std::vector<testing_program::AddressRun> runs = {{0x5000, 0x5100}};
  const testing_program::HoleRuns holes(&runs);
  SEL sel = os2::SelAlloc(bytes.data(), 0xFFFF);
  // The last argument is the address that offset 0 of the selector stands for, so the run
  // 0x5000..0x5100 covers offsets 0 to 0xFF.
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0x5000));
  // The first position compared is 0x100 - length + 1, the lowest whose last byte lies past the
  // hole: 0x100 for 1 byte, 0xFF for 2 and 0xF1 for 16. The FF row matches at 0 although the
  // buffer holds zeros, so that answer comes from the description alone.
  struct Row {
    std::string pattern;
    ULONG found;
  } rows[] = {
      {std::string(1, '\0'), 0x100},    // the first position past the hole
      {std::string(2, '\0'), 0xFF},     // the first whose window crosses the hole's end
      {std::string(16, '\0'), 0xF1},
      {"\xFF", 0x0},                    // reported without reading
  };
  for (const Row& row : rows) {
    ULONG offset = 0;
    EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFFF0, reinterpret_cast<const BYTE*>(row.pattern.data()),
                        static_cast<SHORT>(row.pattern.size()), &offset),
              1);
    EXPECT_EQ(offset, row.found) << row.pattern.size() << " bytes";
  }
  os2::SelFree(sel);
}

TEST(ScanChunk, ZerosNotStoredMatchOnlyAPatternOfZerosAtTheirStart) {
  // A run of zeros not stored, 0x100 held bytes (4D, zeros, 4D), then a hole to the end.
  std::vector<BYTE> bytes(0x10000, 0xFF);
  std::fill(bytes.begin(), bytes.begin() + 0x200, 0);
  bytes[0x100] = 0x4D;
  bytes[0x1FF] = 0x4D;
  const std::vector<testing_program::AddressRun> runs = {{0x0, 0x100, 0x00}, {0x200, 0x10000}};
  const testing_program::HoleRuns holes(&runs);
  SEL sel = os2::SelAlloc(bytes.data(), 0xFFFF);
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0));
  CheckChunkRows(sel, {
      {"zeros at the run's start", 0, 0xFFF0, std::string(4, '\0'), 0x0},
      {"zeros from inside the run", 0x40, 0x100, std::string(16, '\0'), 0x40},
      {"00 4D across the run's end", 0, 0xFFF0, std::string("\x00\x4D", 2), 0xFF},
      {"the first byte past the run", 0, 0xFFF0, "\x4D", 0x100},
      {"FF is no byte of the run", 0, 0xFFF0, "\xFF", 0x200},
      {"positions all inside the run", 0, 0x80, "\x4D", std::nullopt},
      {"zeros in a hole", 0x300, 0xFC00, std::string(2, '\0'), std::nullopt},
  });
  os2::SelFree(sel);
}

TEST(ScanChunk, ComparesNoPositionWhollyInsideARunOfZerosAtItsStart) {
  // 4D behind a description that calls the first 0x100 bytes zeros not stored.
  std::vector<BYTE> bytes(0x10000, 0x4D);
  const std::vector<testing_program::AddressRun> runs = {{0x0, 0x100, 0x00}};
  const testing_program::HoleRuns holes(&runs);
  SEL sel = os2::SelAlloc(bytes.data(), 0xFFFF);
  ASSERT_TRUE(os2::SelSetHoles(sel, &holes, 0));
  ULONG offset = 0;
  const BYTE marks[] = {0x4D, 0x4D};
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFF, marks, 2, &offset), 0) << "positions 0 to FE";
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0x100, marks, 2, &offset), 1);
  EXPECT_EQ(offset, 0xFFu) << "the first whose bytes cross the run's end";
  const BYTE zeros[] = {0, 0};
  EXPECT_EQ(ScanChunk(MAKEP(sel, 0), 0xFFF0, zeros, 2, &offset), 1);
  EXPECT_EQ(offset, 0x0u) << "reported without reading";
  os2::SelFree(sel);
}

// A space of 64 GB in 64-bit requests that holds the 16 MB (zeros), an island of 64 KB at
// 32 GB (zeros between a 4D at each end) and 4 GB of zeros not stored at 36 GB; the rest is
// a hole, and the last byte a 4D of its own.
class WideHoledSpaceTest : public RangeSearchTest {
 protected:
  static constexpr PhysAddr kLast = 0xFFFFFFFFF;
  static constexpr PhysAddr kIsland = 0x800000000;
  static constexpr ULONG kIslandBytes = 0x10000;
  static constexpr PhysAddr kZeros = 0x900000000;
  static constexpr PhysAddr kZerosEnd = 0xA00000000;

  void SetUp() override {
    RangeSearchTest::SetUp();
    memory.last_address = kLast;
    ASSERT_EQ(QueryLastAddress(), kLast);
    const std::vector<BYTE> island(kIslandBytes, 0);
    memory.Put(kIsland, island.data(), island.size());
    memory.Put(kIsland, "\x4D", 1);
    memory.Put(kIsland + kIslandBytes - 1, "\x4D", 1);
    memory.Put(kLast, "\x4D", 1);
    memory.holes = {{testing_program::kMemorySize, kIsland},
                    {kIsland + kIslandBytes, kZeros},
                    {kZeros, kZerosEnd, 0x00},
                    {kZerosEnd, kLast}};
  }

  // A search of the space from start to its last address, and the match it finds.
  struct SearchRow {
    const char* name;
    PhysAddr start;
    std::string pattern;
    std::optional<PhysAddr> found;
  };
};

TEST_F(WideHoledSpaceTest, AWholeSearchMapsWhatTheSpaceHoldsNotWhatItSpans) {
  const SearchRow rows[] = {
      {"FF at the first hole byte", 0, "\xFF\xFF", testing_program::kMemorySize},
      {"FF from inside a hole", 0x400000001, "\xFF\xFF\xFF", 0x400000001},
      {"the island", 0x1000000, "\x4D", kIsland},
      {"FF 4D into the island", 0x1000000, "\xFF\x4D", kIsland - 1},
      {"4D FF out of the island", kIsland + 1, "\x4D\xFF", kIsland + kIslandBytes - 1},
      {"zeros not stored", kIsland + kIslandBytes, std::string(8, '\0'), kZeros},
      {"FF 00 into them", kIsland + kIslandBytes, std::string("\xFF\x00", 2), kZeros - 1},
      {"00 FF out of them", kZeros, std::string("\x00\xFF", 2), kZerosEnd - 1},
      {"00 4D nowhere", 0x1000000, std::string("\x00\x4D\x4D", 3), std::nullopt},
      {"the last byte", kIsland + 1, "\xFF\x4D", kLast - 1},
      {"absent", 0, "\x4D\x4D", std::nullopt},
  };
  for (const SearchRow& row : rows) {
    memory.log.clear();
    EXPECT_EQ(Search(row.start, kLast, row.pattern), row.found) << row.name;
    // The 16 MB take 257 chunks; the island and each run a few.
    EXPECT_LT(memory.AddressesOf<PhysAddr>(DEVFN_MAP64).size(), 300u) << row.name;
  }
}

TEST_F(WideHoledSpaceTest, AChunkAfterARunBeginsAtItsEndLessThePatternsTail) {
  memory.log.clear();
  EXPECT_EQ(Search(kIsland + kIslandBytes, kLast, "\x4D\x4D\x4D"), std::nullopt);
  // Each run is one chunk that stands for it and one whose positions cross its end.
  EXPECT_EQ(memory.AddressesOf<PhysAddr>(DEVFN_MAP64),
            (std::vector<PhysAddr>{kIsland + kIslandBytes, kZeros - 2,
                                   kZeros - 2 + SEARCH_CHUNK_SIZE, kZerosEnd - 2,
                                   kZerosEnd - 2 + SEARCH_CHUNK_SIZE, kLast - 2, kLast - 1}));
}

// Backward, a chunk inside a run stands for the run down to its start, which the search
// finds with a few mappings below it (the device tells a run only upwards): the space
// costs what it holds, on one thread and split among several.
TEST_F(WideHoledSpaceTest, ABackwardSearchMapsWhatTheSpaceHoldsNotWhatItSpans) {
  const SearchRow rows[] = {
      {"FF below the last byte", 0, "\xFF\xFF", kLast - 2},
      {"the last byte", 0x1000000, "\x4D", kLast},
      {"FF 4D at the top", 0x1000000, "\xFF\x4D", kLast - 1},
      {"4D FF out of the island", kIsland + 1, "\x4D\xFF", kIsland + kIslandBytes - 1},
      {"00 4D at the island's end", 0x1000000, std::string("\x00\x4D", 2),
       kIsland + kIslandBytes - 2},
      {"FF 4D 00 into the island", 0x1000000, std::string("\xFF\x4D\x00", 3), kIsland - 1},
      {"zeros not stored", kIsland + kIslandBytes, std::string(8, '\0'), kZerosEnd - 8},
      {"FF 00 into them", kIsland + kIslandBytes, std::string("\xFF\x00", 2), kZeros - 1},
      {"00 FF out of them", kZeros, std::string("\x00\xFF", 2), kZerosEnd - 1},
      {"00 4D 4D nowhere", 0x1000000, std::string("\x00\x4D\x4D", 3), std::nullopt},
      {"absent", 0, "\x4D\x4D", std::nullopt},
  };
  for (int threads : {1, 4}) {
    SetSearchThreads(threads);
    for (const SearchRow& row : rows) {
      memory.log.clear();
      PhysAddr found = 0xDEAD;
      const SearchPattern pattern =
          ExactPattern(reinterpret_cast<const BYTE*>(row.pattern.data()),
                       static_cast<SHORT>(row.pattern.size()));
      const SearchOutcome outcome =
          SearchRange(row.start, kLast, pattern, SearchDirection::Backward, nullptr, &found);
      EXPECT_EQ(outcome == SearchOutcome::Found ? std::optional<PhysAddr>(found) : std::nullopt,
                row.found)
          << row.name << ", threads " << threads;
      // The 16 MB take 257 chunks; each of the four runs (4 to 32 GB) about twice the
      // binary logarithm of its chunks, fewer than 40.
      EXPECT_LT(memory.AddressesOf<PhysAddr>(DEVFN_MAP64).size(), 300u + 4 * 40)
          << row.name << ", threads " << threads;
    }
  }
  SetSearchThreads(DefaultSearchThreads());
}

TEST_F(HoledSpaceTest, ZerosNotStoredLeaveTheRequestsOfA32BitSpaceAsTheyWere) {
  memory.log.clear();
  EXPECT_EQ(Search(0x1000000, 0x1100000, "\x4D"), std::nullopt);
  const std::vector<std::pair<USHORT, ULONG>> plain = Requests();
  memory.holes = {{0x1000000, 0x2000000, 0x00}};
  memory.log.clear();
  EXPECT_EQ(Search(0x1000000, 0x1100000, "\x4D"), std::nullopt);
  EXPECT_EQ(Requests(), plain);
  EXPECT_EQ(Search(0x1000000, 0x1100000, std::string(4, '\0')), PhysAddr{0x1000000});
}

}  // namespace

// Backward, wildcard and either-case searches and a cancel, over a few planted matches
// spread across chunks.
TEST_F(RangeSearchTest, PatternsWithWildcardsEitherCaseBackwardAndCancelled) {
  auto plant = [&](PhysAddr at, const char* text) {
    std::memcpy(memory.bytes.data() + at, text, std::strlen(text));
  };
  plant(0x100, "Needle");
  plant(0x2FFFE, "nEEDLE");
  plant(0x50000, "Nxxdle");
  auto pattern = [](const char* text, const char* care, USHORT caseless) {
    SearchPattern p = ExactPattern(reinterpret_cast<const BYTE*>(text),
                                   static_cast<SHORT>(std::strlen(text)));
    for (SHORT i = 0; i < p.length; ++i) p.care[i] = care[i] == 'x';
    p.caseless = caseless;
    return p;
  };
  struct Row {
    SearchPattern pattern;
    SearchDirection direction;
    PhysAddr start, end;
    std::optional<PhysAddr> want;
  };
  const SearchDirection fwd = SearchDirection::Forward, back = SearchDirection::Backward;
  const Row rows[] = {
      {pattern("Needle", "xxxxxx", 0), fwd, 0, 0xFFFFF, 0x100},
      {pattern("Needle", "xxxxxx", 0), back, 0, 0xFFFFF, 0x100},
      {pattern("needle", "xxxxxx", 1), back, 0, 0xFFFFF, 0x2FFFE},
      {pattern("needle", "xxxxxx", 1), back, 0, 0x30002, 0x100},
      {pattern("needle", "xxxxxx", 1), back, 0, 0x30003, 0x2FFFE},
      {pattern("needle", "xxxxxx", 1), fwd, 0x101, 0xFFFFF, 0x2FFFE},
      {pattern("N??dle", "x..xxx", 0), back, 0, 0xFFFFF, 0x50000},
      {pattern("N??dle", "x..xxx", 0), fwd, 0, 0xFFFFF, 0x100},
      {pattern("N??dle", "x..xxx", 0), back, 0x101, 0x50004, std::nullopt},
  };
  for (const Row& row : rows) {
    PhysAddr found = 0xDEAD;
    const SearchOutcome outcome =
        SearchRange(row.start, row.end, row.pattern, row.direction, nullptr, &found);
    EXPECT_EQ(outcome == SearchOutcome::Found ? std::optional<PhysAddr>(found) : std::nullopt,
              row.want)
        << std::string(reinterpret_cast<const char*>(row.pattern.bytes), row.pattern.length)
        << (row.direction == back ? " backward " : " forward ") << row.start << ".." << row.end;
  }
  // A poll that asks to stop at its first call ends the search with nothing found.
  struct Polls {
    int calls = 0;
  } polls;
  const SearchProgress stop = {[](void* context, USHORT) -> USHORT {
                                 ++static_cast<Polls*>(context)->calls;
                                 return 0;
                               },
                               &polls};
  PhysAddr found = 0xDEAD;
  EXPECT_EQ(SearchRange(0x200, 0xFFFFF, pattern("needle", "xxxxxx", 1), fwd, &stop, &found),
            SearchOutcome::Cancelled);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(polls.calls, 1);
}
