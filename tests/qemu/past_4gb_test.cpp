// The driver's 64-bit requests over the QEMU source: the RAM above 4 GB of a fake QEMU's
// guest and of real guests of 5 GB on pc and q35, where QEMU's own "xp" shows it; the last
// address past 4 GB; a GDT and an IDT above 4 GB from the fake QEMU's registers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

#include "driver_device.h"
#include "fake_peer.h"
#include "guest_machine.h"
#include "mtree_outputs.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace qemu_test;

using kestrin::kFnLastAddress64;
using kestrin::kFnMap64;
using kestrin::kFnMapGdt64;
using kestrin::kFnMapIdt64;

constexpr uint64_t kGuestBytes = uint64_t{5} << 30;

class Past4GbTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    device_.Close();
    os2::PlatformStop();
  }

  // Installs the driver as KESTRIN=setting does and opens it.
  void InstallAndOpen(const std::string& setting) {
    std::string why;
    ASSERT_TRUE(device_.InstallAndOpen(setting, &why)) << why;
  }

  // The space's last address as the 64-bit request gives it.
  ULONGLONG LastAddress() {
    ULONGLONG last = 0;
    FARPTR unused = 0;
    EXPECT_EQ(device_.Request64(kFnLastAddress64, &last, &unused), NO_ERROR);
    return last;
  }

  // The count bytes at address through a 64-bit mapping.
  std::vector<uint8_t> Read(ULONGLONG address, ULONG count) {
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request64(kFnMap64, &address, &ptr), NO_ERROR) << std::hex << address;
    return DriverDevice::Read(ptr, count);
  }

  os2::RealClock clock_;
  DriverDevice device_;
};

TEST_F(Past4GbTest, TheRamAboveFourGbAndItsTablesOverAFakeQemu) {
  FakeRamFile ram(kGuestBytes);
  const uint64_t gdt_offset = 0xC0011000, idt_offset = 0xC0012000;  // at 0x100011000 and on
  for (uint64_t offset : {uint64_t{0xC0000000}, kGuestBytes - 0x1000, gdt_offset, idt_offset}) {
    WriteRamMarker(ram.bytes(), offset);
  }
  FakeGuest guest = MappedGuest(ram.path(), kGuestBytes, "pc_5g_start", nullptr);
  guest.registers =
      "GDT=     0000000100011000 0000007f\r\nIDT=     0000000100012000 00000fff\r\n"
      "CR0=00000011 CR2=00000000 CR3=00000000 CR4=00000000\r\n";
  FakePeer peer(FakeQemu(guest));
  ASSERT_NO_FATAL_FAILURE(InstallAndOpen("qemu:" + peer.path()));

  EXPECT_EQ(LastAddress(), 0x17FFFFFFFu);
  ULONG narrow = 0x1234;
  FARPTR unused = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress, &narrow, &unused), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(narrow, 0x1234u);
  EXPECT_EQ(Read(0x100000000, 16), RamMarker(0xC0000000));
  EXPECT_EQ(Read(0x17FFFF000, 16), RamMarker(kGuestBytes - 0x1000));
  const struct {
    USHORT function;
    ULONGLONG table;
    uint64_t offset;
  } tables[] = {{kFnMapGdt64, 0x100011000, gdt_offset}, {kFnMapIdt64, 0x100012000, idt_offset}};
  for (const auto& table : tables) {
    ULONGLONG address = 0x1234;
    FARPTR ptr = 0;
    ASSERT_EQ(device_.Request64(table.function, &address, &ptr), NO_ERROR) << table.function;
    EXPECT_EQ(address, table.table) << table.function;
    EXPECT_EQ(DriverDevice::Read(ptr, 16), RamMarker(table.offset)) << table.function;
  }
}

// A real guest of 5 GB, stopped at start, the markers written into its RAM file.
struct Machine {
  const char* name;
  ULONGLONG last_address;
  uint64_t high_offset;  // of 0x100000000 in the RAM file
  ULONGLONG last_page;   // at offset 5 GB - 4 KB
};

// A machine as the test's name shows it.
void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

class Past4GbGuestTest : public Past4GbTest, public ::testing::WithParamInterface<Machine> {};

TEST_P(Past4GbGuestTest, TheRamAboveFourGbIsWhereQemuShowsIt) {
  const Machine& machine = GetParam();
  TempDir dir;
  GuestMachine guest(dir.path(), {.machine = machine.name, .ram = "5G", .stopped = true});
  std::string why;
  ASSERT_TRUE(guest.WaitMonitor(&why)) << why;
  const int fd = open(guest.ram_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const struct {
    ULONGLONG address;
    uint64_t offset;
  } places[] = {{0x100000000, machine.high_offset}, {machine.last_page, kGuestBytes - 0x1000}};
  for (const auto& place : places) {
    const std::vector<uint8_t> marker = RamMarker(place.offset);
    ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(place.offset)),
              static_cast<ssize_t>(marker.size()));
  }
  close(fd);
  ASSERT_NO_FATAL_FAILURE(InstallAndOpen("qemu:" + guest.driver_socket()));

  EXPECT_EQ(LastAddress(), machine.last_address);
  for (const auto& place : places) {
    EXPECT_EQ(Read(place.address, 16), guest.Xp(place.address, 16)) << std::hex << place.address;
    EXPECT_EQ(Read(place.address, 16), RamMarker(place.offset)) << std::hex << place.address;
  }
}

const Machine kMachines[] = {
    {"pc", 0x17FFFFFFF, 0xC0000000, 0x17FFFF000},
    {"q35", 0x1BFFFFFFF, 0x80000000, 0x1BFFFF000},
};

INSTANTIATE_TEST_SUITE_P(Machines, Past4GbGuestTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<Machine>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
