// A source's address space: the last address for a size, and pieces of a file resolved
// into extents, earlier pieces first, below a limit.
#include "kestrin/address_space.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrin::Extent;
using kestrin::kFourGb;
using kestrin::kSpaceEnd;
using kestrin::PieceMap;
using kestrin::SpacePiece;

// One megabyte, the step LastAddress rounds to; the rows below write their sizes in it.
constexpr uint64_t kMb = 0x100000;
constexpr auto kFile = Extent::Kind::kFile;
constexpr auto kZeros = Extent::Kind::kZeros;

// The expected value is the last address itself, one less than the rounded size. A size of 16 MB +
// 1 rounds up to 17 MB (0x1100000) and gives 0x10FFFFF, while 100 MB and one byte less both give
// 0x63FFFFF. Sizes up to 16 MB share the floor 0xFFFFFF, and sizes from kSpaceEnd on share the
// ceiling, so UINT64_MAX must not wrap round while it is rounded up.
TEST(LastAddress, RoundsUpToWholeMegabytesWithinTheShownSpace) {
  struct Row {
    uint64_t size;
    uint64_t last;
  } rows[] = {
      {0, 0xFFFFFF},
      {1, 0xFFFFFF},
      {16 * kMb, 0xFFFFFF},
      {16 * kMb + 1, 0x10FFFFF},
      {100 * kMb, 0x63FFFFF},
      {100 * kMb - 1, 0x63FFFFF},
      {kFourGb - 1, 0xFFFFFFFF},
      {kFourGb, 0xFFFFFFFF},
      {kFourGb + 1, 0x1000FFFFF},
      {5 * 1024 * kMb, 0x13FFFFFFF},
      {16 * 1024 * kMb - 1, 0x3FFFFFFFF},
      {kSpaceEnd - 1, 0xFFFFFFFFFFFFF},
      {kSpaceEnd, 0xFFFFFFFFFFFFF},
      {kSpaceEnd + 1, 0xFFFFFFFFFFFFF},
      {UINT64_MAX, 0xFFFFFFFFFFFFF},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kestrin::LastAddress(row.size), row.last) << std::hex << row.size;
  }
}

struct MapCase {
  const char* name;
  // Order is priority: the index of a piece here is the number its extents carry, and a lower
  // index wins an overlap.
  std::vector<SpacePiece> pieces;
  uint64_t limit;
  // Compared whole, so order, kind, file offset and piece must all match. An extent whose front
  // was lost to an earlier piece has its file offset moved on by as much: a piece at 0x2000 with
  // offset 0x10000 that first shows at 0x3000 reads from 0x11000. Extents of zeros carry offset 0.
  std::vector<Extent> extents;
  // One past the highest address that the pieces reach, cut at the limit, and 0 without pieces. It
  // can lie beyond the last extent, since a piece of no bytes still counts for it.
  uint64_t end;
};

class PieceMapResolves : public ::testing::TestWithParam<MapCase> {};

TEST_P(PieceMapResolves, IntoSortedExtentsWhereEarlierPiecesWin) {
  const MapCase& c = GetParam();
  PieceMap map(c.pieces, c.limit);
  EXPECT_EQ(map.extents(), c.extents);
  EXPECT_EQ(map.end(), c.end);
}

// Pieces as {address, memory bytes, file offset, file bytes}; extents as {start, length,
// kind, file offset, piece}.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieceMapResolves,
    ::testing::Values(
        MapCase{"none", {}, kFourGb, {}, 0},
        MapCase{"one piece of file bytes",
                {{0x1000, 0x2000, 0x500, 0x2000}},
                kFourGb,
                {{0x1000, 0x2000, kFile, 0x500, 0}},
                0x3000},
        MapCase{"file bytes then zeros",
                {{0x1000, 0x3000, 0x500, 0x1000}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x500, 0}, {0x2000, 0x2000, kZeros, 0, 0}},
                0x4000},
        MapCase{"no file bytes",
                {{0x1000, 0x1000, 0x500, 0}},
                kFourGb,
                {{0x1000, 0x1000, kZeros, 0, 0}},
                0x2000},
        MapCase{"file bytes above the memory size count as the memory size",
                {{0x1000, 0x1000, 0x500, 0x9000}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x500, 0}},
                0x2000},
        MapCase{"pieces given out of address order come out sorted, with a hole",
                {{0x8000, 0x1000, 0x100, 0x1000}, {0x1000, 0x1000, 0x2000, 0x1000}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x2000, 1}, {0x8000, 0x1000, kFile, 0x100, 0}},
                0x9000},
        MapCase{"an earlier piece wins where a later one overlaps its end",
                {{0x1000, 0x2000, 0x0, 0x2000}, {0x2000, 0x3000, 0x10000, 0x3000}},
                kFourGb,
                {{0x1000, 0x2000, kFile, 0x0, 0}, {0x3000, 0x2000, kFile, 0x11000, 1}},
                0x5000},
        MapCase{"a later piece inside an earlier one supplies nothing",
                {{0x1000, 0x4000, 0x0, 0x4000}, {0x2000, 0x1000, 0x9000, 0x1000}},
                kFourGb,
                {{0x1000, 0x4000, kFile, 0x0, 0}},
                0x5000},
        MapCase{"a later piece fills the gaps around and between earlier ones",
                {{0x2000, 0x1000, 0x0, 0x1000},
                 {0x4000, 0x1000, 0x1000, 0x1000},
                 {0x1000, 0x5000, 0x10000, 0x5000}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x10000, 2},
                 {0x2000, 0x1000, kFile, 0x0, 0},
                 {0x3000, 0x1000, kFile, 0x12000, 2},
                 {0x4000, 0x1000, kFile, 0x1000, 1},
                 {0x5000, 0x1000, kFile, 0x14000, 2}},
                0x6000},
        MapCase{"an earlier piece's zeros win over a later piece's file bytes",
                {{0x1000, 0x2000, 0x0, 0x1000}, {0x1000, 0x2000, 0x8000, 0x2000}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x0, 0}, {0x2000, 0x1000, kZeros, 0, 0}},
                0x3000},
        MapCase{"a piece across the limit is cut there, one above it is left out",
                {{kFourGb - 0x1000, 0x3000, 0x0, 0x2000}, {kFourGb + 0x1000, 0x1000, 0x0, 0x1000}},
                kFourGb,
                {{kFourGb - 0x1000, 0x1000, kFile, 0x0, 0}},
                kFourGb},
        MapCase{
            "zeros across the limit are cut there",
            {{kFourGb - 0x2000, 0x4000, 0x0, 0x1000}},
            kFourGb,
            {{kFourGb - 0x2000, 0x1000, kFile, 0x0, 0}, {kFourGb - 0x1000, 0x1000, kZeros, 0, 0}},
            kFourGb},
        MapCase{"without a limit, pieces above 4 GB are resolved too",
                {{kFourGb + 0x1000, 0x1000, 0x0, 0x1000}},
                UINT64_MAX,
                {{kFourGb + 0x1000, 0x1000, kFile, 0x0, 0}},
                kFourGb + 0x2000},
        MapCase{"a piece of no bytes holds nothing but counts for the end",
                {{0x1000, 0x1000, 0x0, 0x1000}, {0x7000000, 0, 0x0, 0}},
                kFourGb,
                {{0x1000, 0x1000, kFile, 0x0, 0}},
                0x7000000},
        MapCase{"a piece past the top of the 64-bit space ends there",
                {{UINT64_MAX - 0xFFF, 0x2000, 0x0, 0x2000}},
                UINT64_MAX,
                {{UINT64_MAX - 0xFFF, 0xFFF, kFile, 0x0, 0}},
                UINT64_MAX}),
    [](const ::testing::TestParamInfo<MapCase>& param) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so "no file
      // bytes" becomes no_file_bytes. Two cases must still differ after this replacement, because
      // duplicate names are rejected.
      for (const char* p = param.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

TEST(PieceMap, AtAndNextHeldFindExtentsAndSkipHoles) {
  // 0x1000..0x2fff file bytes, 0x3000..0x3fff zeros, a hole, 0x8000..0x8fff file bytes.
  PieceMap map({{0x1000, 0x3000, 0x0, 0x2000}, {0x8000, 0x1000, 0x5000, 0x1000}});
  struct Row {
    uint64_t address;
    std::optional<uint64_t> extent_start;  // of the extent At finds; none for a hole
    // The address itself when it is held, otherwise the start of the next extent above it, and
    // none when nothing follows: 0x2FFF gives 0x2FFF, 0x4000 gives 0x8000, and 0x9000 gives none.
    std::optional<uint64_t> next_held;
  } rows[] = {
      {0x0, std::nullopt, 0x1000},    {0xFFF, std::nullopt, 0x1000}, {0x1000, 0x1000, 0x1000},
      {0x2FFF, 0x1000, 0x2FFF},       {0x3000, 0x3000, 0x3000},      {0x3FFF, 0x3000, 0x3FFF},
      {0x4000, std::nullopt, 0x8000}, {0x8FFF, 0x8000, 0x8FFF},      {0x9000, std::nullopt, {}},
      {UINT64_MAX, std::nullopt, {}},
  };
  for (const Row& row : rows) {
    const Extent* extent = map.At(row.address);
    // An assertion that ends the test, because the block below dereferences extent_start, which is
    // only valid when both sides agree that there is an extent.
    ASSERT_EQ(extent != nullptr, row.extent_start.has_value()) << std::hex << row.address;
    if (extent) {
      EXPECT_EQ(extent->start, *row.extent_start) << std::hex << row.address;
    }
    uint64_t held = 0;
    ASSERT_EQ(map.NextHeld(row.address, &held), row.next_held.has_value())
        << std::hex << row.address;
    // The address in held is compared only when one is expected; for the rows without one, the
    // false result alone is checked.
    if (row.next_held) {
      EXPECT_EQ(held, *row.next_held) << std::hex << row.address;
    }
  }
}

// What the address a of pieces reads by the rule itself: the first piece that holds it,
// as {piece, file offset} or {piece, none} for zeros; none for a hole.
std::optional<std::pair<size_t, std::optional<uint64_t>>> ByRule(
    const std::vector<SpacePiece>& pieces, uint64_t a) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    const SpacePiece& p = pieces[i];
    // Comparing the distance into the piece, not address + memory_bytes, avoids overflow near the
    // top of the space. The first test must come first, as it keeps the subtraction from wrapping.
    if (a < p.address || a - p.address >= p.memory_bytes) continue;
    uint64_t at = a - p.address;
    if (at < p.file_bytes) return std::make_pair(i, std::optional<uint64_t>(p.file_offset + at));
    // A pair with an empty offset means held as zeros, which differs from the nullopt returned
    // after the loop for a hole.
    return std::make_pair(i, std::optional<uint64_t>());
  }
  return std::nullopt;
}

TEST(PieceMap, AgreesWithTheRuleForEveryAddressOfRandomOverlappingPieces) {
  // A space this small makes up to twelve pieces overlap often, and lets each address be checked
  // one by one.
  constexpr uint64_t kSpace = 256;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // The standard fixes this generator's sequence, and plain remainders are used rather than
    // library distributions, so a seed named in a failure rebuilds the same pieces anywhere.
    std::mt19937 random(seed);
    std::vector<SpacePiece> pieces(1 + random() % 12);
    for (SpacePiece& p : pieces) {
      p.address = random() % kSpace;
      // Keeps the piece's end within kSpace: an address of 200 allows 0 to 56 bytes, so empty
      // pieces occur too.
      p.memory_bytes = random() % (kSpace - p.address + 1);
      p.file_bytes = random() % (p.memory_bytes + 1);
      // Offsets are multiples of 1000 and a piece has at most 256 bytes, so pieces with different
      // offsets never share a file position and a mix-up shows.
      p.file_offset = 1000 * (random() % 50);
    }
    // The limit of 240 lies below the reach of some pieces, so addresses 240 to 255 must read as
    // holes even where a piece covers them.
    PieceMap map(pieces, kSpace - 16);
    for (uint64_t a = 0; a < kSpace; ++a) {
      auto expected = a < kSpace - 16 ? ByRule(pieces, a) : std::nullopt;
      const Extent* extent = map.At(a);
      ASSERT_EQ(extent != nullptr, expected.has_value()) << "seed " << seed << " address " << a;
      if (!extent) continue;
      EXPECT_EQ(extent->piece, expected->first) << "seed " << seed << " address " << a;
      // Stays empty for an extent of zeros, which matches the empty offset ByRule gives, so one
      // comparison checks both kind and position.
      std::optional<uint64_t> offset;
      if (extent->kind == kFile) offset = extent->file_offset + (a - extent->start);
      EXPECT_EQ(offset, expected->second) << "seed " << seed << " address " << a;
    }
    // Starting at 1 skips maps with no extent or just one. Extents may touch, as file bytes
    // followed by zeros do, but must not overlap or go backwards.
    for (size_t i = 1; i < map.extents().size(); ++i) {
      EXPECT_LE(map.extents()[i - 1].end(), map.extents()[i].start) << "seed " << seed;
    }
  }
}

}  // namespace
