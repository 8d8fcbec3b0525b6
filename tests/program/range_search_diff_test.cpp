// The range search through the real driver, checked against a plain search that tries
// every position in turn: random images, patterns and ranges, and the chunk edges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/view_state.h"
#include "device/range_search.h"
#include "fresh_program_state.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/selectors.h"
#include "tests/kestrin/buffer_source.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr ULONG kImageBytes = 0x100000;

// The lowest p with start <= p and p + length - 1 <= end at which the pattern lies,
// reading 0xFF past the image as the driver does.
std::optional<PhysAddr> PlainSearch(const Bytes& image, PhysAddr start, PhysAddr end,
                                    const Bytes& pattern) {
  if (pattern.empty()) return std::nullopt;
  auto at = [&](uint64_t a) -> BYTE { return a < image.size() ? image[a] : 0xFF; };
  for (uint64_t p = start; p + pattern.size() - 1 <= end; ++p) {
    size_t i = 0;
    while (i < pattern.size() && at(p + i) == pattern[i]) ++i;
    if (i == pattern.size()) return static_cast<PhysAddr>(p);
  }
  return std::nullopt;
}

// The kinds of memory the images are made of, 4 KB at a time.
enum class Fill { kZero, kOnes, kRandom, kThreeLetters, kZeroAndOne, kText };

// Writes one 4 KB page of the given kind at page.
void FillPage(BYTE* page, Fill fill, std::mt19937& random) {
  static const char kText[] = "the range search finds the lowest match in memory; ";
  for (int i = 0; i < 0x1000; ++i) {
    switch (fill) {
      case Fill::kZero: page[i] = 0x00; break;
      case Fill::kOnes: page[i] = 0xFF; break;
      case Fill::kRandom: page[i] = static_cast<BYTE>(random()); break;
      case Fill::kThreeLetters: page[i] = static_cast<BYTE>('a' + random() % 3); break;
      case Fill::kZeroAndOne: page[i] = random() % 16 == 0 ? 0x01 : 0x00; break;
      case Fill::kText: page[i] = static_cast<BYTE>(kText[(i + random() % 2) % (sizeof kText - 1)]); break;
    }
  }
}

// An image of pages of mixed kinds, the same for the same seed.
Bytes MixedImage(uint32_t seed) {
  std::mt19937 random(seed);
  Bytes image(kImageBytes);
  for (ULONG page = 0; page < kImageBytes; page += 0x1000) {
    FillPage(image.data() + page, static_cast<Fill>(random() % 6), random);
  }
  return image;
}

// A pattern of 1 to 17 bytes: copied from the image, or random, or from the image with
// its last byte changed, so that it nearly matches there.
Bytes RandomPattern(const Bytes& image, std::mt19937& random) {
  size_t length = 1 + random() % 17;
  Bytes pattern(length);
  size_t from = random() % (image.size() - length);
  switch (random() % 3) {
    case 0:
      std::memcpy(pattern.data(), image.data() + from, length);
      break;
    case 1:
      for (BYTE& b : pattern) b = static_cast<BYTE>(random());
      break;
    default:
      std::memcpy(pattern.data(), image.data() + from, length);
      pattern.back() = static_cast<BYTE>(pattern.back() + 1);
  }
  return pattern;
}

// The bytes as hex pairs, for naming a failing case.
std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (BYTE b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  return text;
}

class RangeSearchDiffTest : public ::testing::Test {
  testing_program::FreshProgramState fresh_;

 protected:
  void SetUp() override { os2::PlatformStart(&clock, nullptr); }
  void TearDown() override {
    CloseMemoryDevice();
    os2::PlatformStop();
  }

  // Serves image through the driver and maps the view at 0.
  void Serve(const Bytes& bytes) {
    image = bytes;
    kestrin::InstallSource(std::make_unique<kestrin::BufferSource>(image));
    ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
    viewState.viewAddress = 0;
    MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  }

  // The search's answer as an optional address.
  std::optional<PhysAddr> Search(PhysAddr start, PhysAddr end, const Bytes& pattern) {
    PhysAddr found = 0xDEAD;
    USHORT matched = SearchPhysRange(start, end, pattern.data(),
                                     static_cast<SHORT>(pattern.size()), &found);
    if (!matched) {
      EXPECT_EQ(found, 0u);
      return std::nullopt;
    }
    return found;
  }

  // Checks one search against the plain search, naming it on a mismatch.
  void Agree(PhysAddr start, PhysAddr end, const Bytes& pattern, const std::string& what) {
    EXPECT_EQ(Search(start, end, pattern), PlainSearch(image, start, end, pattern))
        << what << ": " << std::hex << start << ".." << end << " pattern " << Hex(pattern);
  }

  os2::VirtualClock clock;
  Bytes image;
};

TEST_F(RangeSearchDiffTest, RandomImagesPatternsAndRangesAgree) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    Serve(MixedImage(seed));
    std::mt19937 random(seed * 7919);
    for (int round = 0; round < 60; ++round) {
      Bytes pattern = RandomPattern(image, random);
      PhysAddr start = random() % kImageBytes;
      PhysAddr end = start + random() % (round % 4 == 0 ? kImageBytes : 0x30000);
      Agree(start, end, pattern, "seed " + std::to_string(seed) + " round " + std::to_string(round));
    }
    CloseMemoryDevice();
  }
}

// Every pattern below is planted at a chosen place in an image of one kind and searched
// over a range that puts the place at a chunk edge.
TEST_F(RangeSearchDiffTest, ChunkEdgesAgree) {
  const PhysAddr start = 0x10000;
  struct Row {
    const char* name;
    ULONG positions;  // of the range
    ULONG planted;    // relative to start; past the range for none
  } rows[] = {
      {"0xFFF0 positions, match at the last", 0xFFF0, 0xFFEF},
      {"0xFFF0 positions, match one past the last", 0xFFF0, 0xFFF0},
      {"0xFFF1 positions, match at the last, alone in chunk 2", 0xFFF1, 0xFFF0},
      {"0xFFF1 positions, match at the first", 0xFFF1, 0},
      {"match across the chunk boundary", 0x30000, SEARCH_CHUNK_SIZE - 3},
      {"match ending at the chunk's last byte read", 0x30000, SEARCH_CHUNK_SIZE - 1},
      {"match in the second chunk's first position", 0x30000, SEARCH_CHUNK_SIZE},
      {"match at the last position of 3 chunks", 3 * SEARCH_CHUNK_SIZE, 3 * SEARCH_CHUNK_SIZE - 1},
      {"nothing planted", 3 * SEARCH_CHUNK_SIZE, kImageBytes},
  };
  const Fill fills[] = {Fill::kZero, Fill::kRandom, Fill::kThreeLetters, Fill::kZeroAndOne};
  const Bytes patterns[] = {
      {0x00, 0x00, 0x00, 0x01},
      {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'z'},
      {0x01},
      {0xAB, 0xCD},
      {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
  };
  std::mt19937 random(11);
  for (Fill fill : fills) {
    Bytes base(kImageBytes);
    for (ULONG page = 0; page < kImageBytes; page += 0x1000) FillPage(&base[page], fill, random);
    for (const Bytes& pattern : patterns) {
      for (const Row& row : rows) {
        Bytes bytes = base;
        PhysAddr at = start + row.planted;
        if (at + pattern.size() <= bytes.size()) {
          std::memcpy(&bytes[at], pattern.data(), pattern.size());
        }
        Serve(bytes);
        PhysAddr end = start + row.positions + static_cast<ULONG>(pattern.size()) - 2;
        Agree(start, end, pattern, std::string(row.name) + ", fill " +
                                       std::to_string(static_cast<int>(fill)));
        CloseMemoryDevice();
      }
    }
  }
}

TEST_F(RangeSearchDiffTest, LengthZeroFindsNothing) {
  Serve(MixedImage(4));
  for (PhysAddr end : {0x10000u + 0xFFEFu, 0x10000u + 0xFFF0u, 0x10000u + 0x30000u}) {
    EXPECT_EQ(Search(0x10000, end, {}), std::nullopt) << std::hex << end;
  }
}

// ScanChunk on its own, over windows in which the pattern's bytes are common, rare or
// absent, with matches at every distance from the window's ends. Each window is a buffer
// of its own, exactly as long as the chunk's bytes, so that the sanitizers see any read
// past them.
TEST(ScanChunkDiff, AgreesWithThePlainSearchAtEveryPlace) {
  std::mt19937 random(5);
  const Fill fills[] = {Fill::kZero,       Fill::kRandom, Fill::kThreeLetters,
                        Fill::kZeroAndOne, Fill::kText,   Fill::kOnes};
  Bytes memory(0x10000);
  for (Fill fill : fills) {
    for (ULONG page = 0; page < 0x10000; page += 0x1000) FillPage(&memory[page], fill, random);
    for (int round = 0; round < 200; ++round) {
      const std::string what = "fill " + std::to_string(static_cast<int>(fill)) + " round " +
                               std::to_string(round);
      Bytes pattern = RandomPattern(memory, random);
      ULONG n = 1 + random() % (0x10000 - static_cast<ULONG>(pattern.size()));
      Bytes window(memory.begin(), memory.begin() + n + pattern.size() - 1);
      // Plant the pattern at the last position, near it, at the first or anywhere.
      ULONG places[] = {n - 1, n - 1 - std::min<ULONG>(n - 1, random() % 70), 0,
                        static_cast<ULONG>(random() % n)};
      std::memcpy(&window[places[round % 4]], pattern.data(), pattern.size());
      std::optional<PhysAddr> want = PlainSearch(window, 0, n + pattern.size() - 2, pattern);
      SEL sel = os2::SelAlloc(window.data(), static_cast<ULONG>(window.size() - 1));
      ULONG offset = 0x77777777;
      USHORT matched = ScanChunk(MAKEP(sel, 0), n, pattern.data(),
                                 static_cast<SHORT>(pattern.size()), &offset);
      os2::SelFree(sel);
      ASSERT_TRUE(want) << what << ": the planted pattern";
      EXPECT_EQ(matched, 1) << what;
      EXPECT_EQ(offset, *want) << what << " n " << n << " pattern " << Hex(pattern);
    }
  }
}

// Without a match nothing is reported and the offset stays as it was, whether the
// pattern's bytes are common or absent in the chunk.
TEST(ScanChunkDiff, NoMatchLeavesTheOffsetAlone) {
  std::mt19937 random(6);
  for (Fill fill : {Fill::kZero, Fill::kRandom, Fill::kThreeLetters, Fill::kZeroAndOne}) {
    Bytes window(0xFFFF);
    for (ULONG page = 0; page < 0xF000; page += 0x1000) FillPage(&window[page], fill, random);
    const Bytes patterns[] = {{'a', 'b', 'd'}, {0x00, 0x00, 0x00, 0x02}, {0x02}, {0x00, 0x01, 0x01}};
    SEL sel = os2::SelAlloc(window.data(), 0xFFFE);
    for (const Bytes& pattern : patterns) {
      if (PlainSearch(window, 0, 0xFFFE, pattern)) continue;
      ULONG n = 0xFFFF - static_cast<ULONG>(pattern.size()) + 1;
      ULONG offset = 0x77777777;
      EXPECT_EQ(ScanChunk(MAKEP(sel, 0), n, pattern.data(), static_cast<SHORT>(pattern.size()),
                          &offset),
                0)
          << "fill " << static_cast<int>(fill) << " pattern " << Hex(pattern);
      EXPECT_EQ(offset, 0x77777777u);
    }
    os2::SelFree(sel);
  }
}

}  // namespace
