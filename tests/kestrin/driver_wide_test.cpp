// The driver's 64-bit requests over a source of bytes planted far apart in a space past
// 4 GB: windows that run on past 4 GB and read 0xFF past 2^52, beside 32-bit ones that go
// on at 0; maps refused above the top; releases of either form; descriptor tables above
// 4 GB; the holes and the zeros not stored that each mapping tells of; and the windows
// the source is told of and asked to give back.
#include <gtest/gtest.h>
#include <os2.h>

#include <iterator>
#include <map>

#include "buffer_source.h"
#include "kestrin/driver.h"
#include "kestrin/kestrin.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace {

using kestrin::AddressSpan;
using kestrin::HostRun;
using kestrin::kFourGb;
using kestrin::kSpaceEnd;
using kestrin_test::Device;
using kestrin_test::kWindow;
using kestrin_test::Pattern;

constexpr ULONGLONG kTop = ~ULONGLONG{0};
constexpr ULONGLONG kHighestMap = kTop - 0xFFFF;
constexpr ULONGLONG kGdt = 0x100011000, kIdt = 0x80000;

// A source of bytes planted at addresses of the test's choosing (apart from one another)
// and runs of zeros it does not store, a hole elsewhere; with a last address and tables of
// the test's. It records the ranges the driver tells it of and asks it to give back.
class PlantedSource final : public kestrin::MemorySource {
 public:
  // Plants bytes at address; empty bytes of length make a run of zeros not stored.
  void Plant(uint64_t address, std::vector<BYTE> bytes, uint64_t zeros = 0) {
    const uint64_t length = bytes.empty() ? zeros : bytes.size();
    stretches_[address] = {length, std::move(bytes)};
  }
  // What the byte at address reads (any 64-bit address; 0xFF from kSpaceEnd on).
  BYTE ByteAt(uint64_t address) const {
    if (address >= kSpaceEnd) return 0xFF;
    const HostRun run = RunAt(address);
    return run.bytes ? run.bytes[0] : run.fill;
  }

  HostRun RunAt(uint64_t address) const override {
    auto next = stretches_.upper_bound(address);
    if (next != stretches_.begin()) {
      const auto& [begin, stretch] = *std::prev(next);
      const uint64_t into = address - begin;
      if (into < stretch.length) {
        if (stretch.bytes.empty()) return {nullptr, stretch.length - into, 0x00};
        return {stretch.bytes.data() + into, stretch.length - into};
      }
    }
    return {nullptr, (next == stretches_.end() ? kSpaceEnd : next->first) - address};
  }
  void Update(uint64_t, const std::vector<kestrin::PhysRange>& mapped) override {
    mapped_ = mapped;
  }
  USHORT FindTable(kestrin::DescriptorTable table, size_t, uint64_t* address) override {
    *address = table == kestrin::DescriptorTable::kGdt ? kGdt : kIdt;
    return NO_ERROR;
  }
  uint64_t LastAddress() const override { return 0x3FFFFFFFF; }
  void Release(uint64_t address, uint64_t length) override {
    released_.push_back({address, address + length});
  }

  const std::vector<kestrin::PhysRange>& mapped() const { return mapped_; }
  const std::vector<AddressSpan>& released() const { return released_; }

 private:
  struct Stretch {
    uint64_t length;
    std::vector<BYTE> bytes;  // empty for zeros
  };
  std::map<uint64_t, Stretch> stretches_;
  std::vector<kestrin::PhysRange> mapped_;
  std::vector<AddressSpan> released_;
};

class DriverWideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2::PlatformStart(&clock_, nullptr);
    auto source = std::make_unique<PlantedSource>();
    source_ = source.get();
    source_->Plant(0, Pattern(0x10000, 1));
    source_->Plant(0xFFFF0000, Pattern(0x8000, 2));  // a hole from FFFF8000 to 100010000
    source_->Plant(0x100010000, Pattern(0x10000, 3));
    source_->Plant(0x200000000, {}, 0x300000);
    source_->Plant(0x200300000, Pattern(0x100, 4));
    source_->Plant(kSpaceEnd - 0x100, Pattern(0x200, 5));  // past the space from 2^52 on
    kestrin::InstallSource(std::move(source));
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  void TearDown() override { os2::PlatformStop(); }
  void Update() { os2::DevUpdateAll(clock_.NowMs()); }

  // What n bytes from address read through a mapping of the form: a 32-bit one's
  // addresses go on at 0 past 0xFFFFFFFF, a 64-bit one's run on.
  std::vector<BYTE> Expected(ULONGLONG address, size_t n, bool narrow) const {
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i) {
      bytes[i] = source_->ByteAt(narrow ? (address + i) % kFourGb : address + i);
    }
    return bytes;
  }

  os2::VirtualClock clock_;
  PlantedSource* source_ = nullptr;
  Device device_;
};

TEST_F(DriverWideTest, WideWindowsRunOnPast4GbAndNarrowOnesGoOnAtZero) {
  struct Row {
    const char* name;
    ULONGLONG address;
    bool narrow;
  } rows[] = {
      {"32-bit, across 4 GB", 0xFFFFFF00, true},
      {"64-bit, across 4 GB", 0xFFFFFF00, false},
      {"64-bit, a hole and then bytes", 0x100000000, false},
      {"64-bit, bytes above 4 GB", 0x100010000, false},
      {"64-bit, a hole and then zeros", 0x1FFFFFF00, false},
      {"64-bit, zeros", 0x200000000, false},
      {"64-bit, zeros and then bytes", 0x2002FFF00, false},
      {"64-bit, bytes across 2^52", kSpaceEnd - 0x100, false},
      {"64-bit, at 2^52", kSpaceEnd, false},
      {"64-bit, the highest", kHighestMap, false},
  };
  for (const Row& row : rows) {
    const std::vector<BYTE> got = row.narrow ? device_.ReadAt(ULONG(row.address), kWindow)
                                             : device_.ReadAt64(row.address, kWindow);
    EXPECT_EQ(got, Expected(row.address, kWindow, row.narrow)) << row.name;
  }
  EXPECT_EQ(os2::SelCount(), 0);
}

TEST_F(DriverWideTest, AWideMapWhoseWindowWouldPassTheTopIsRefused) {
  for (ULONGLONG address : {kHighestMap + 1, kTop}) {
    FARPTR ptr = 0x12340000;
    EXPECT_EQ(device_.Request(kestrin::kFnMap64, &address, &ptr), ERROR_INVALID_PARAMETER)
        << std::hex << address;
    EXPECT_EQ(ptr, 0u);
  }
  EXPECT_EQ(os2::SelCount(), 0);
}

TEST_F(DriverWideTest, EitherReleaseFindsAMappingByItsPointerAndItsWholeAddress) {
  const FARPTR narrow = device_.Map(0x1000);
  const FARPTR wide = device_.Map64(0x100001000);
  EXPECT_EQ(device_.Unmap(0x1000, wide), ERROR_INVALID_PARAMETER) << "the low 32 bits alone";
  EXPECT_EQ(device_.Unmap64(0x100001001, wide), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device_.Unmap64(0x100001000, narrow), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Device::Read(wide, 0x10), Expected(0x100001000, 0x10, false));
  EXPECT_EQ(device_.Unmap64(0x1000, narrow), NO_ERROR);
  EXPECT_EQ(device_.Unmap64(0x100001000, wide), NO_ERROR);
  const FARPTR again = device_.Map64(0x2000);
  EXPECT_EQ(device_.Unmap(0x2000, again), NO_ERROR);
  EXPECT_EQ(os2::SelCount(), 0);
}

TEST_F(DriverWideTest, ATableAbove4GbIsTheWideRequestsAndTheNarrowOneMapsTheViewAgain) {
  struct Row {
    const char* name;
    USHORT function;
    ULONGLONG table;
  } rows[] = {{"GDT above 4 GB", kestrin::kFnMapGdt, kGdt},
              {"IDT below 4 GB", kestrin::kFnMapIdt, kIdt}};
  for (const Row& row : rows) {
    ULONGLONG wide = 0x1234;
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(row.function + kestrin::kFnWideOffset, &wide, &ptr), NO_ERROR)
        << row.name;
    EXPECT_EQ(wide, row.table) << row.name;
    EXPECT_EQ(Device::Read(ptr, 0x100), Expected(row.table, 0x100, false)) << row.name;
    ULONG narrow = 0x1234;
    const bool fits = row.table < kFourGb;
    EXPECT_EQ(device_.Request(row.function, &narrow, &ptr), fits ? NO_ERROR : ERROR_BUFFER_OVERFLOW)
        << row.name;
    EXPECT_EQ(narrow, fits ? row.table : 0x1234) << row.name;
    EXPECT_EQ(Device::Read(ptr, 0x100), Expected(narrow, 0x100, true)) << row.name;
  }
}

TEST_F(DriverWideTest, EachMappingTellsItsHolesAndItsZerosInTheAddressesOfItsForm) {
  struct Row {
    const char* name;
    ULONGLONG address;
    bool narrow;
    USHORT offset;   // where the mapping is asked
    ULONG unheld;    // UnheldRun over the rest of the window: the holes alone
    ULONGLONG span;  // UnheldSpan
    BYTE fill;       // what the span reads
  } rows[] = {
      {"32-bit, a hole ends at 4 GB", 0xFFFF8000, true, 0, 0x8000, 0x8000, 0xFF},
      {"64-bit, the same hole runs on", 0xFFFF8000, false, 0, kWindow, 0x18000, 0xFF},
      {"32-bit, past 4 GB the bytes at 0", 0xFFFFFF00, true, 0x100, 0, 0, 0xFF},
      {"a hole up to zeros", 0x1FFFFFF00, false, 0, 0x100, 0x100, 0xFF},
      {"zeros", 0x200000000, false, 0x10, 0, 0x300000 - 0x10, 0x00},
      {"zeros up to bytes", 0x2002FFF00, false, 0, 0, 0x100, 0x00},
      {"bytes after zeros", 0x2002FFF00, false, 0x100, 0, 0, 0xFF},
      {"a hole up to the bytes below 2^52", 0x200300100, false, 0, kWindow,
       kSpaceEnd - 0x100 - 0x200300100, 0xFF},
      {"past 2^52 to the top", kSpaceEnd - 0x100, false, 0x100, kWindow - 0x100,
       kTop - kSpaceEnd + 1, 0xFF},
      {"the last byte", kHighestMap, false, 0xFFFF, 1, 1, 0xFF},
  };
  for (const Row& row : rows) {
    FARPTR ptr = row.narrow ? device_.Map(ULONG(row.address)) : device_.Map64(row.address);
    const FARPTR at = MAKEP(SELECTOROF(ptr), row.offset);
    EXPECT_EQ(UnheldRun(at, kWindow), row.unheld) << row.name;
    BYTE fill = 0x5A;
    EXPECT_EQ(UnheldSpan(at, &fill), row.span) << row.name;
    if (row.span > 0) {
      EXPECT_EQ(fill, row.fill) << row.name;
    }
    EXPECT_EQ(
        row.narrow ? device_.Unmap(ULONG(row.address), ptr) : device_.Unmap64(row.address, ptr),
        NO_ERROR)
        << row.name;
  }
}

TEST(DriverWideEmpty, ASpaceThatHoldsNothingIsOneHoleToTheTopOfTheWideSpace) {
  os2::VirtualClock clock;
  os2::PlatformStart(&clock, nullptr);
  kestrin::InstallSource(std::make_unique<kestrin::BufferSource>(std::vector<BYTE>()));
  Device device;
  ASSERT_EQ(device.Open(), NO_ERROR);
  const FARPTR ptr = device.Map64(0);
  BYTE fill = 0;
  EXPECT_EQ(UnheldSpan(ptr, &fill), kTop) << "2^64 bytes, told as 2^64 - 1";
  EXPECT_EQ(fill, 0xFF);
  os2::PlatformStop();
}

TEST_F(DriverWideTest, TheSourceIsToldOfTheWideWindowsWithinTheSpace) {
  device_.Map64(0x100000000);
  device_.Map64(kSpaceEnd - 0x8000);
  device_.Map64(kHighestMap);
  device_.Map(0xFFFFFF00);
  Update();
  const std::vector<kestrin::PhysRange> mapped = source_->mapped();
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[0].address, 0x100000000u);
  EXPECT_EQ(mapped[0].length, kWindow);
  EXPECT_EQ(mapped[1].address, kSpaceEnd - 0x8000);
  EXPECT_EQ(mapped[1].length, 0x8000u) << "up to 2^52";
  EXPECT_EQ(mapped[2].address, 0xFFFFFF00u);
  EXPECT_EQ(mapped[2].length, 0x100u) << "a 32-bit window up to 4 GB";
}

TEST_F(DriverWideTest, ReleasedWideWindowsAreGivenBackAtTheirAddressesAndNothingPast2To52) {
  constexpr ULONGLONG kFrom = 0x100000000;
  constexpr ULONGLONG kSearched = ULONGLONG{32} << 20;
  for (ULONGLONG at = kFrom; at < kFrom + kSearched; at += kWindow) {
    ASSERT_EQ(device_.Unmap64(at, device_.Map64(at)), NO_ERROR);
  }
  for (ULONGLONG at = kSpaceEnd - kSearched; at < kSpaceEnd + kSearched; at += kWindow) {
    ASSERT_EQ(device_.Unmap64(at, device_.Map64(at)), NO_ERROR);
  }
  ASSERT_FALSE(source_->released().empty());
  EXPECT_EQ(source_->released().front().begin, kFrom);
  for (const AddressSpan& span : source_->released()) {
    EXPECT_GE(span.begin, kFrom) << std::hex << span.begin;
    EXPECT_LE(span.end, kSpaceEnd) << std::hex << span.end;
  }
}

}  // namespace
