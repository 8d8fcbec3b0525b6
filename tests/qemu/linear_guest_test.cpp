// The driver's linear spaces over the paging guests, in every paging mode: live through
// qemu:, then saved through core: and as a raw copy with --cr3 and --paging. The linear
// space shows the marker at its linear address and the page after it unheld; the walk
// leads where QEMU's gva2gpa and info tlb say; the program's own search of the whole
// linear range finds the needle across the pair of distant frames; a remap the guest
// acknowledges shows at the next Update. With two CPUs, the second's GDT is its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "device/memory_device.h"
#include "device/range_search.h"
#include "driver_device.h"
#include "fake_peer.h"
#include "guest_machine.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "paging_guest.h"

namespace {

using namespace qemu_test;

// Bytes as text.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The request's number of a guest's paging mode.
USHORT ModeOf(const PagingGuest& guest) {
  if (!guest.long_mode) return (guest.cr4 & kCr4Pae) ? kestrin::PAGING_PAE : kestrin::PAGING_32;
  return (guest.cr4 & kCr4La57) ? kestrin::PAGING_LONG5 : kestrin::PAGING_LONG4;
}

// The last address of a guest's linear space.
uint64_t LastOf(const PagingGuest& guest) { return guest.long_mode ? ~0ull : 0xFFFFFFFF; }

class LinearGuestTest : public ::testing::TestWithParam<PagingGuest> {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { Restart(false); }

  // Closes the device and stops the platform; starts it again when again.
  void Restart(bool again = true) {
    device_.Close();
    os2::PlatformStop();
    if (again) os2::PlatformStart(&clock_, nullptr);
  }

  // Boots the guest with cpus processors and waits until it is ready.
  void Boot(int cpus = 1) {
    GuestOptions options = PagingGuestOptions(GetParam());
    options.cpus = cpus;
    guest_ = std::make_unique<GuestMachine>(dir_.path(), options);
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
  }

  // Installs the driver as the setting says, with the CPU of cr3 and paging (nullptr:
  // none), opens it and shows CPU 0's linear space, which must be the guest's.
  void InstallLinear(const std::string& setting, const char* cr3 = nullptr,
                     const char* paging = nullptr) {
    std::string why;
    ASSERT_TRUE(kestrin::InstallWith(setting.c_str(), cr3, paging, &why)) << why;
    ASSERT_TRUE(device_.Open(&why)) << why;
    kestrin::SPACEINFO space;
    ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
    EXPECT_EQ(space.mode, ModeOf(GetParam()));
    EXPECT_EQ(space.cr3, GetParam().root);
    EXPECT_EQ(space.last, LastOf(GetParam()));
  }

  // The marker shows at its linear address and the page after it is unheld, reading 0xFF;
  // the walk of the marker leads to its frame in a page of the guest's size.
  void ExpectMarkerAndUnmappedPage() {
    const PagingGuest& guest = GetParam();
    EXPECT_EQ(Text(device_.ReadAt64(guest.marker_linear, sizeof(kMarkerText) - 1)), kMarkerText);
    ULONGLONG at = guest.unmapped_linear;
    FARPTR ptr = 0;
    ASSERT_EQ(device_.Request64(kestrin::kFnMap64, &at, &ptr), NO_ERROR);
    BYTE fill = 0;
    EXPECT_GE(UnheldSpan(ptr, &fill), guest.page_bytes);
    EXPECT_EQ(fill, 0xFF);
    EXPECT_EQ(DriverDevice::Read(ptr, 16), std::vector<uint8_t>(16, 0xFF));
    device_.Request64(kestrin::kFnUnmap64, &at, &ptr);
    kestrin::WALKINFO walk;
    ULONGLONG linear = guest.marker_linear;
    ASSERT_EQ(device_.Ask(kestrin::kFnWalk, &linear, &walk), NO_ERROR);
    EXPECT_EQ(walk.end, kestrin::WALK_PHYSICAL);
    EXPECT_EQ(walk.physical, kMarkerPhysical);
    EXPECT_EQ(walk.pageBytes, guest.page_bytes);
    linear = guest.unmapped_linear;
    ASSERT_EQ(device_.Ask(kestrin::kFnWalk, &linear, &walk), NO_ERROR);
    EXPECT_EQ(walk.end, kestrin::WALK_NOT_PRESENT);
  }

  // The physical address that linear maps to, as the driver says.
  std::optional<uint64_t> PhysicalOf(uint64_t linear) {
    kestrin::ADDRPAIR pair = {linear, 0};
    if (device_.Ask<kestrin::ADDRPAIR, void>(kestrin::kFnPhysicalOf, &pair, nullptr) != NO_ERROR) {
      return std::nullopt;
    }
    return pair.out;
  }

  os2::RealClock clock_;
  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  DriverDevice device_;
};

TEST_P(LinearGuestTest, LiveAndSavedTheLinearSpaceShowsWhatTheGuestsTablesMap) {
  Boot();
  const PagingGuest& guest = GetParam();
  ASSERT_NO_FATAL_FAILURE(InstallLinear("qemu:" + guest_->driver_socket()));
  ExpectMarkerAndUnmappedPage();

  // The walks lead where QEMU's translation and its TLB say.
  for (uint64_t linear : {guest.marker_linear, guest.pair_linear, guest.pair_linear + k4Kb,
                          guest.gdt_linear, guest.unmapped_linear}) {
    EXPECT_EQ(PhysicalOf(linear), guest_->Gva2Gpa(linear)) << std::hex << linear;
  }
  const uint64_t offset = guest.marker_linear % guest.page_bytes;
  for (const TlbEntry& entry : guest_->Tlb()) {
    if (entry.linear != guest.marker_linear - offset) continue;
    EXPECT_EQ(PhysicalOf(entry.linear), entry.physical);
  }

  // The program's search (of patterns up to 16 bytes) finds the middle of the needle across
  // the pair: from 0 in a 32-bit space; in long mode over the upper half, the program's
  // search counting its positions in 52 bits.
  ASSERT_EQ(OpenMemoryDevice(), NO_ERROR);
  QueryLastAddress();
  PhysAddr found = 0;
  const std::string needle = std::string(kNeedle).substr(kNeedleBeforeBoundary - 8, 16);
  const uint64_t start = !guest.long_mode                 ? 0
                         : ModeOf(guest) == kestrin::PAGING_LONG5 ? 0xFF00000000000000
                                                                  : 0xFFFF800000000000;
  EXPECT_EQ(SearchPhysRange(start, LastOf(guest) - 0xFF,
                            reinterpret_cast<const BYTE*>(needle.data()),
                            static_cast<SHORT>(needle.size()), &found),
            1);
  EXPECT_EQ(found, guest.needle_linear() + kNeedleBeforeBoundary - 8);
  CloseMemoryDevice();

  // A remap the guest acknowledges shows at the next Update in a live mapping.
  ULONGLONG at = guest.marker_linear;
  FARPTR ptr = 0;
  ASSERT_EQ(device_.Request64(kestrin::kFnMap64, &at, &ptr), NO_ERROR);
  struct Step {
    GuestCommand command;
    std::string text;
  } steps[] = {{kRemapMarker, kRemappedText}, {kRestoreMarker, kMarkerText}};
  for (const Step& step : steps) {
    std::string why;
    ASSERT_TRUE(SendGuestCommand(*guest_, step.command, &why)) << why;
    os2::DevUpdateAll(clock_.NowMs());
    EXPECT_EQ(Text(DriverDevice::Read(ptr, static_cast<ULONG>(step.text.size()))), step.text)
        << step.command;
  }
  const std::vector<uint8_t> live = DriverDevice::Read(ptr, 0x10000);
  device_.Request64(kestrin::kFnUnmap64, &at, &ptr);

  // Saved: the core's CPU and the raw copy with the registers given show the same.
  const std::string core_path = dir_.path() + "/guest.core", raw_path = dir_.path() + "/ram.img";
  std::string why;
  ASSERT_TRUE(StopAndSave(*guest_, core_path, raw_path, &why)) << why;
  Restart();
  ASSERT_NO_FATAL_FAILURE(InstallLinear("core:" + core_path));
  ExpectMarkerAndUnmappedPage();
  EXPECT_EQ(device_.ReadAt64(guest.marker_linear, 0x10000), live);
  Restart();
  char cr3[20];
  std::snprintf(cr3, sizeof(cr3), "%llx", static_cast<unsigned long long>(guest.root));
  ASSERT_NO_FATAL_FAILURE(InstallLinear("file:" + raw_path, cr3, guest.paging));
  ExpectMarkerAndUnmappedPage();
  EXPECT_EQ(device_.ReadAt64(guest.marker_linear, 0x10000), live);
}

INSTANTIATE_TEST_SUITE_P(Modes, LinearGuestTest, ::testing::ValuesIn(kPagingGuests), GuestName);

// The guests with two CPUs: 32-bit paging with 4 KB pages, and long mode with 4 KB pages.
class TwoCpuLinearTest : public LinearGuestTest {};

TEST_P(TwoCpuLinearTest, TheSecondCpuServesItsOwnGdtAndThereIsNoThird) {
  Boot(2);
  std::string why;
  ASSERT_TRUE(guest_->WaitWord(kSecondCpuReadyAt, kSecondCpuReadyValue, &why)) << why;
  ASSERT_TRUE(device_.InstallAndOpen("qemu:" + guest_->driver_socket(), &why)) << why;
  kestrin::SOURCEINFO source;
  ULONG count = 0;
  ASSERT_EQ(device_.Ask(kestrin::kFnSourceInfo, &count, &source), NO_ERROR);
  EXPECT_EQ(std::string(source.name), "qemu:qmp.sock");
  EXPECT_EQ(source.gone, 0);
  ASSERT_EQ(device_.Ask(kestrin::kFnQueryCpus, &count, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(1, false, &space), NO_ERROR);
  ULONG gdt = 0;
  FARPTR ptr = 0;
  ASSERT_EQ(device_.Request(kestrin::kFnMapGdt, &gdt, &ptr), NO_ERROR);
  EXPECT_EQ(gdt, kSecondCpuGdtPhysical);
  device_.Request(kestrin::kFnUnmap, &gdt, &ptr);
  ASSERT_EQ(device_.SetSpace(1, true, &space), NO_ERROR);
  EXPECT_EQ(space.mode, kestrin::PAGING_OFF) << "the second CPU runs without paging";
  EXPECT_EQ(device_.SetSpace(2, false, &space), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(device_.SetSpace(0, false, &space), NO_ERROR);
  ASSERT_EQ(device_.Request(kestrin::kFnMapGdt, &gdt, &ptr), NO_ERROR);
  EXPECT_EQ(gdt, kGdtPhysical);
  device_.Request(kestrin::kFnUnmap, &gdt, &ptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoCpuLinearTest,
                         ::testing::Values(kPagingGuests[0], kPagingGuests[4]), GuestName);

}  // namespace
