// A real guest saved with QEMU's dump-guest-memory while its paging is on, read back
// through core:. With paging false the dump holds all of the guest's RAM; with paging
// true it holds what the guest's page tables map, the table pages twice (identity and at
// 0xC0000000), so that two of its segments overlap. Either way each page it holds equals
// the RAM file at the time of the dump, and the descriptor-table requests land on the
// guest's tables.
#include <gtest/gtest.h>


#include "driver_device.h"
#include "guest_machine.h"
#include "kestrin/elf_core.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace qemu_test;

constexpr ULONG kPage = 0x1000;
constexpr ULONG kRamBytes = 32 << 20;  // GuestMachine's -m 32
constexpr ULONG kDeviceWindowBegin = 0xA0000, kDeviceWindowEnd = 0xC0000;
constexpr ULONG kIdentityMapped = 4 << 20;  // what the guest's page tables map at linear = physical

class QemuDumpTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    device_.Close();
    os2::PlatformStop();
  }

  // Boots the guest, stops it once it counts and dumps it with paging as the parameter
  // says; the RAM file as it was when dumped.
  void BootStopAndDump() {
    guest_ = std::make_unique<GuestMachine>(dir_.path());
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
    ASSERT_TRUE(guest_->Stop(&why)) << why;
    ASSERT_TRUE(guest_->Dump(dump_path(), GetParam(), &why)) << why;
    ram_ = ReadBytes(guest_->ram_path());
    ASSERT_EQ(ram_.size(), kRamBytes);
  }

  // Installs the driver over the dump, as KESTRIN=core:... does, and opens it.
  void InstallAndOpen() {
    std::string why;
    ASSERT_TRUE(device_.InstallAndOpen("core:" + dump_path(), &why)) << why;
  }

  // The RAM file's count bytes at address.
  std::vector<uint8_t> Ram(ULONG address, ULONG count) const {
    return {ram_.begin() + address, ram_.begin() + address + count};
  }

  std::string dump_path() const { return dir_.path() + "/guest.core"; }

  os2::RealClock clock_;
  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  std::vector<uint8_t> ram_;
  DriverDevice device_;
};

TEST_P(QemuDumpTest, EachPageTheDumpHoldsIsTheRamFilesAndTheRestReadsFF) {
  BootStopAndDump();
  InstallAndOpen();
  const bool paging = GetParam();
  for (ULONG page = 0; page < kRamBytes; page += kPage) {
    const bool device = page >= kDeviceWindowBegin && page < kDeviceWindowEnd;
    const bool held = !device && (!paging || page < kIdentityMapped);
    ULONG address = page;
    FARPTR ptr = 0;
    ASSERT_EQ(device_.Request(kestrin::kFnMap, &address, &ptr), NO_ERROR);
    EXPECT_EQ(UnheldRun(ptr, kPage), held ? 0 : kPage) << std::hex << page;
    EXPECT_EQ(DriverDevice::Read(ptr, kPage),
              held ? Ram(page, kPage) : std::vector<uint8_t>(kPage, 0xFF))
        << std::hex << page;
    ASSERT_EQ(device_.Request(kestrin::kFnUnmap, &address, &ptr), NO_ERROR);
  }
}

TEST_P(QemuDumpTest, TheDescriptorTablesLandOnTheGuestsTables) {
  BootStopAndDump();
  InstallAndOpen();
  struct Row {
    USHORT function;
    ULONG table;
  } rows[] = {{kestrin::kFnMapGdt, kGdtPhysical}, {kestrin::kFnMapIdt, kIdtPhysical}};
  for (const Row& row : rows) {
    ULONG address = 0x1234;
    FARPTR ptr = 0;
    ASSERT_EQ(device_.Request(row.function, &address, &ptr), NO_ERROR) << row.function;
    EXPECT_EQ(address, row.table) << row.function;
    EXPECT_EQ(DriverDevice::Read(ptr, 0x100), Ram(row.table, 0x100)) << row.function;
  }
}

TEST_P(QemuDumpTest, TheGdtsPageIsInTwoSegmentsWithPagingAndInOneWithout) {
  BootStopAndDump();
  std::vector<uint8_t> file = ReadBytes(dump_path());
  kestrin::ElfCore core;
  std::string why;
  ASSERT_TRUE(kestrin::ParseElfCore(kestrin::SpanReader(file), &core, &why)) << why;
  int holding_the_gdt = 0;
  for (const kestrin::SpacePiece& segment : core.segments) {
    if (kGdtPhysical >= segment.address && kGdtPhysical - segment.address < segment.memory_bytes) {
      ++holding_the_gdt;
    }
  }
  EXPECT_EQ(holding_the_gdt, GetParam() ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Paging, QemuDumpTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "PagingTrue" : "PagingFalse");
                         });

}  // namespace
