// The driver's requests over an in-memory source: mapping windows, releasing them, the
// descriptor-table requests and a source whose view moves under live mappings.
#include "kestrin/driver.h"

#include <gtest/gtest.h>
#include <os2.h>

#include "kestrin/kestrin.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "os2/doscalls/selectors.h"

namespace {

using kestrin_test::Device;
using kestrin_test::Expected;
using kestrin_test::kWindow;
using kestrin_test::Pattern;

constexpr size_t kSourceBytes = 0x23456;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2::PlatformStart(&clock_, nullptr);
    auto source = std::make_unique<kestrin::BufferSource>(bytes_);
    source_ = source.get();
    kestrin::InstallSource(std::move(source));
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  void TearDown() override { os2::PlatformStop(); }
  void Update() { os2::DevUpdateAll(clock_.NowMs()); }

  os2::VirtualClock clock_;
  std::vector<BYTE> bytes_ = Pattern(kSourceBytes);
  kestrin::BufferSource* source_ = nullptr;
  Device device_;
};

TEST_F(DriverTest, AMappingHasOffsetZeroAtTheAddressAndA64KLimit) {
  FARPTR ptr = device_.Map(0x1234);
  EXPECT_EQ(OFFSETOF(ptr), 0);
  EXPECT_EQ(Device::Read(ptr, kWindow), Expected(bytes_, 0x1234, kWindow));
  EXPECT_NE(ResolveFarPtr(MAKEP(SELECTOROF(ptr), 0xFFFF), 1), nullptr);
  EXPECT_EQ(ResolveFarPtr(ptr, kWindow + 1), nullptr);
}

TEST_F(DriverTest, EveryAddressMapsAndReadsFFPastTheEnd) {
  kestrin_test::ExpectWindows(device_, bytes_,
                              {
                                  {"start", 0},
                                  {"window ending at the last byte", kSourceBytes - kWindow},
                                  {"window running past the end", kSourceBytes - 0x100},
                                  {"last byte", kSourceBytes - 1},
                                  {"just past the end", kSourceBytes},
                                  {"far past the end", 0x00FFFF00},
                                  {"top of the 32-bit space", 0xFFFFFFFF},
                              });
}

TEST_F(DriverTest, SeveralMappingsLiveAtOnceEachShowsItsOwnAddress) {
  std::vector<std::pair<ULONG, FARPTR>> live;
  for (ULONG address = 0; address < kSourceBytes + 0x3000; address += 0x1000) {
    live.push_back({address, device_.Map(address)});
  }
  // Release every other one, then check those still held.
  for (size_t i = 0; i < live.size(); i += 2) {
    EXPECT_EQ(device_.Unmap(live[i].first, live[i].second), NO_ERROR);
  }
  for (size_t i = 0; i < live.size(); ++i) {
    std::vector<BYTE> got = Device::Read(live[i].second, 0x100);
    if (i % 2 == 0) {
      EXPECT_TRUE(got.empty()) << "released mapping of " << live[i].first << " still resolves";
    } else {
      EXPECT_EQ(got, Expected(bytes_, live[i].first, 0x100)) << "mapping of " << live[i].first;
    }
  }
}

TEST_F(DriverTest, UnmapOfAnythingNotMappedIsRefusedAndHarmsNothing) {
  FARPTR held = device_.Map(0x4000);
  FARPTR released = device_.Map(0x5000);
  ASSERT_EQ(device_.Unmap(0x5000, released), NO_ERROR);
  SEL foreign = os2::SelAlloc(bytes_.data(), 0xFF);
  struct Row {
    const char* name;
    ULONG address;
    FARPTR ptr;
  } rows[] = {
      {"null pointer", 0, 0},
      {"pointer of the right address with an offset", 0x4000, held + 1},
      {"held pointer with another address", 0x4001, held},
      {"pointer released before", 0x5000, released},
      {"selector the driver never handed out", 0, MAKEP(foreign, 0)},
      {"selector that does not exist", 0x4000, MAKEP(0x7FF7, 0)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(device_.Unmap(row.address, row.ptr), ERROR_INVALID_PARAMETER) << row.name;
  }
  EXPECT_EQ(Device::Read(held, 0x10), Expected(bytes_, 0x4000, 0x10));
  EXPECT_NE(ResolveFarPtr(MAKEP(foreign, 0), 1), nullptr);
  EXPECT_EQ(device_.Unmap(0x4000, held), NO_ERROR);
}

TEST_F(DriverTest, TableRequestsReportTheAddressAndMapIt) {
  source_->SetTable(kestrin::DescriptorTable::kGdt, 0x2000);
  source_->SetTable(kestrin::DescriptorTable::kIdt, 0x3000);
  struct Row {
    USHORT function;
    ULONG table;
  } rows[] = {{kestrin::kFnMapGdt, 0x2000}, {kestrin::kFnMapIdt, 0x3000}};
  for (const Row& row : rows) {
    ULONG address = 0x1234;
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(row.function, &address, &ptr), NO_ERROR) << row.function;
    EXPECT_EQ(address, row.table) << row.function;
    EXPECT_EQ(Device::Read(ptr, 0x100), Expected(bytes_, row.table, 0x100)) << row.function;
  }
}

TEST_F(DriverTest, TableRequestsWithoutTablesFailAndMapTheViewAgain) {
  kestrin_test::ExpectNoTablesAndTheAddressMappedAgain(device_, bytes_, 0x1230);
}

TEST_F(DriverTest, MalformedRequestsAreRefused) {
  ULONG address = 0;
  FARPTR ptr = 0;
  EXPECT_EQ(DosDevIOCtl(&ptr, &address, kestrin::kFnMap, 0x81, device_.handle()),
            ERROR_INVALID_CATEGORY);
  EXPECT_EQ(device_.Request(0x44, &address, &ptr), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(device_.Request(0x3F, &address, &ptr), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(device_.Request(kestrin::kFnMap, nullptr, &ptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device_.Request(kestrin::kFnMap, &address, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os2::SelCount(), 0);
}

TEST_F(DriverTest, LiveMappingsFollowASourceThatMovedItsBytes) {
  FARPTR low = device_.Map(0x100);
  FARPTR end = device_.Map(0x8000);
  FARPTR beyond = device_.Map(0x30000);
  struct Row {
    const char* name;
    size_t size;
    unsigned seed;
  } rows[] = {{"shrunk", 0x8010, 1}, {"grown", 0x40000, 2}, {"emptied", 0, 3}};
  for (const Row& row : rows) {
    std::vector<BYTE> now = Pattern(row.size, row.seed);
    source_->Replace(now);
    Update();
    EXPECT_EQ(Device::Read(low, kWindow), Expected(now, 0x100, kWindow)) << row.name;
    EXPECT_EQ(Device::Read(end, kWindow), Expected(now, 0x8000, kWindow)) << row.name;
    EXPECT_EQ(Device::Read(beyond, kWindow), Expected(now, 0x30000, kWindow)) << row.name;
  }
}

TEST_F(DriverTest, UpdateTellsTheSourceWhatIsMapped) {
  FARPTR a = device_.Map(0xB8000);
  device_.Map(0x400);
  device_.Unmap(0xB8000, a);
  Update();
  ASSERT_EQ(source_->last_mapped().size(), 1u);
  EXPECT_EQ(source_->last_mapped()[0].address, 0x400u);
  EXPECT_EQ(source_->last_mapped()[0].length, kWindow);
}

TEST_F(DriverTest, TheLastCloseReleasesWhatIsStillMapped) {
  Device second;
  ASSERT_EQ(second.Open(), NO_ERROR);
  FARPTR ptr = device_.Map(0x10);
  EXPECT_EQ(second.Close(), NO_ERROR);
  EXPECT_EQ(Device::Read(ptr, 0x10), Expected(bytes_, 0x10, 0x10));
  EXPECT_EQ(device_.Close(), NO_ERROR);
  EXPECT_TRUE(Device::Read(ptr, 0x10).empty());
  EXPECT_EQ(os2::SelCount(), 0);
}

}  // namespace
