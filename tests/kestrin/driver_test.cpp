// The driver's requests over an in-memory source: mapping windows, releasing them, the
// descriptor-table requests and a source whose view moves under live mappings.
#include "kestrin/driver.h"

#include <gtest/gtest.h>
#include <os2.h>

#include "buffer_source.h"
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

TEST_F(DriverTest, AWindowAcross4GbShowsTheBytesAtZeroPastTheTop) {
  FARPTR ptr = device_.Map(0xFFFFFF00);
  std::vector<BYTE> expected(kWindow, 0xFF);
  std::copy_n(bytes_.begin(), kWindow - 0x100, expected.begin() + 0x100);
  EXPECT_EQ(Device::Read(ptr, kWindow), expected);
}

TEST_F(DriverTest, ADescriptorTableNear4GbShowsTheBytesItsRowsAreLabelledWith) {
  source_->SetTable(kestrin::DescriptorTable::kIdt, 0xFFFFFFF0);
  ULONG address = 0x1234;
  FARPTR ptr = 0;
  ASSERT_EQ(device_.Request(kestrin::kFnMapIdt, &address, &ptr), NO_ERROR);
  EXPECT_EQ(address, 0xFFFFFFF0u);
  EXPECT_EQ(Device::Read(ptr, 0x100), Expected(bytes_, 0xFFFFFFF0, 0x100));
  EXPECT_EQ(Device::Read(ptr, 0x20)[0x10], bytes_[0]) << "the row labelled 00000000";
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
  for (USHORT function : {0x3F, 0x45, 0x4F, 0x55}) {
    EXPECT_EQ(device_.Request(function, &address, &ptr), ERROR_INVALID_FUNCTION) << function;
  }
  EXPECT_EQ(device_.Request(kestrin::kFnMap, static_cast<ULONG*>(nullptr), &ptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device_.Request(kestrin::kFnMap, &address, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress, &address, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(device_.Request(kestrin::kFnMap64, static_cast<ULONGLONG*>(nullptr), &ptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os2::SelCount(), 0);
}

TEST_F(DriverTest, LiveMappingsFollowASourceThatMovedItsBytes) {
  FARPTR low = device_.Map(0x100);
  FARPTR end = device_.Map(0x8000);
  FARPTR beyond = device_.Map(0x30000);
  FARPTR across = device_.Map(0xFFFFFF00);  // a window of copied bytes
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
    EXPECT_EQ(Device::Read(across, kWindow), Expected(now, 0xFFFFFF00, kWindow)) << row.name;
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

// A source of a size only: its view holds no bytes, so nothing of it may be mapped.
class SizeOnlySource final : public kestrin::FlatSource {
 public:
  explicit SizeOnlySource(uint64_t size) : size_(size) {}
  kestrin::HostView View() const override { return {nullptr, size_}; }
  void Update(uint64_t, const std::vector<kestrin::PhysRange>&) override {}

 private:
  uint64_t size_;
};

// The answers of both forms of the last-address request, with the packets afterwards.
struct LastAddressAnswer {
  USHORT rc;
  ULONG last;
  USHORT rc64;
  ULONGLONG last64;
  FARPTR data;
};
LastAddressAnswer AskLastAddress(Device* device) {
  LastAddressAnswer answer = {0, 0x1234, 0, 0x1234, 0x5678};
  answer.rc = device->Request(kestrin::kFnLastAddress, &answer.last, &answer.data);
  answer.rc64 = device->Request(kestrin::kFnLastAddress64, &answer.last64, &answer.data);
  return answer;
}

TEST(DriverLastAddress, IsTheSourcesSizeRoundedUpToAWholeMbWithin16MbAnd2To52) {
  constexpr uint64_t kMb = 0x100000;
  constexpr ULONG kUntouched = 0x1234;
  struct Row {
    uint64_t size;
    bool buffer;  // a BufferSource of that many bytes; otherwise a source of a size only
    ULONGLONG last;
    USHORT rc;  // of the 32-bit request, which leaves its packet alone when it refuses
  } rows[] = {
      {0, true, 0xFFFFFF, NO_ERROR},
      {5, true, 0xFFFFFF, NO_ERROR},
      {16 * kMb, true, 0xFFFFFF, NO_ERROR},
      {16 * kMb + 1, true, 0x10FFFFF, NO_ERROR},
      {100 * kMb, false, 0x63FFFFF, NO_ERROR},
      {100 * kMb - 1, false, 0x63FFFFF, NO_ERROR},
      {4096 * kMb - 1, false, 0xFFFFFFFF, NO_ERROR},
      {4096 * kMb, false, 0xFFFFFFFF, NO_ERROR},
      {4096 * kMb + 1, false, 0x1000FFFFF, ERROR_BUFFER_OVERFLOW},
      {8192 * kMb, false, 0x1FFFFFFFF, ERROR_BUFFER_OVERFLOW},
      {kestrin::kSpaceEnd, false, 0xFFFFFFFFFFFFF, ERROR_BUFFER_OVERFLOW},
      {kestrin::kSpaceEnd * 16, false, 0xFFFFFFFFFFFFF, ERROR_BUFFER_OVERFLOW},
  };
  for (const Row& row : rows) {
    os2::VirtualClock clock;
    os2::PlatformStart(&clock, nullptr);
    if (row.buffer) {
      kestrin::InstallSource(
          std::make_unique<kestrin::BufferSource>(std::vector<BYTE>(row.size, 0x11)));
    } else {
      kestrin::InstallSource(std::make_unique<SizeOnlySource>(row.size));
    }
    Device device;
    EXPECT_EQ(device.Open(), NO_ERROR) << row.size;
    LastAddressAnswer answer = AskLastAddress(&device);
    EXPECT_EQ(answer.rc, row.rc) << std::hex << row.size;
    EXPECT_EQ(answer.last, row.rc == NO_ERROR ? ULONG(row.last) : kUntouched)
        << std::hex << row.size;
    EXPECT_EQ(answer.rc64, NO_ERROR) << std::hex << row.size;
    EXPECT_EQ(answer.last64, row.last) << std::hex << row.size;
    EXPECT_EQ(answer.data, 0x5678u) << "the data packet is left alone";
    os2::PlatformStop();
  }
}

TEST_F(DriverTest, TheLastAddressIsTheSourcesWhenTheDriverWasMade) {
  source_->Replace(std::vector<BYTE>(0x1000001, 0x22));
  Update();
  EXPECT_EQ(AskLastAddress(&device_).last64, 0xFFFFFFu) << "a source that grew later";
}

TEST_F(DriverTest, EachMappingTellsWhatTheSourceDoesNotHold) {
  struct Row {
    const char* name;
    ULONG address;
    USHORT offset;  // where the mapping is asked
    ULONG unheld;
  } rows[] = {
      {"start", 0, 0, 0},
      {"window running past the end", kSourceBytes - 0x100, 0, 0},
      {"the same window past the end", kSourceBytes - 0x100, 0x100, kWindow - 0x100},
      {"the same window at the last byte", kSourceBytes - 0x100, 0xFF, 0},
      {"just past the end", kSourceBytes, 0, kWindow},
      {"far past the end", 0x00FFFF00, 0x10, kWindow - 0x10},
      {"top of the 32-bit space", 0xFFFFFFFF, 0, 1},
      {"a window across 4 GB", 0xFFFFFF00, 0x10, 0xF0},
      {"the same window past 4 GB", 0xFFFFFF00, 0x100, 0},
  };
  for (const Row& row : rows) {
    FARPTR ptr = device_.Map(row.address);
    EXPECT_EQ(UnheldRun(MAKEP(SELECTOROF(ptr), row.offset), kWindow), row.unheld) << row.name;
    EXPECT_EQ(device_.Unmap(row.address, ptr), NO_ERROR) << row.name;
  }
}

TEST_F(DriverTest, TheHolesFollowASourceThatMovedItsBytes) {
  FARPTR beyond = device_.Map(0x30000);
  EXPECT_EQ(UnheldRun(beyond, kWindow), kWindow);
  source_->Replace(Pattern(0x30010));
  Update();
  EXPECT_EQ(UnheldRun(beyond, kWindow), 0u);
  EXPECT_EQ(UnheldRun(MAKEP(SELECTOROF(beyond), 0x10), 8), 8u);
}

}  // namespace
