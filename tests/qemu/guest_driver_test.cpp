// The driver over a real QEMU guest: KESTRIN$ opened and asked as the viewer does, the
// bytes compared with QEMU's own view of the guest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "driver_device.h"
#include "guest_machine.h"
#include "kestrin/kestrin.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace qemu_test;

// A guest booted for the test, and the driver installed over it and opened.
class QemuDriverTest : public ::testing::Test {
 protected:
  // The platform starts on clock_, the same real clock whose NowMs() UpdateUntil later hands to
  // DevUpdateAll, so the driver sees one time line.
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    // The device is closed while the platform it was opened on still runs.
    device_.Close();
    os2::PlatformStop();
  }

  // Boots a guest and waits for it to count.
  void Boot(const GuestOptions& options = {}) {
    // The right-hand side is built before the old guest is destroyed, and both would use dir_; a
    // test that boots twice resets guest_ first.
    guest_ = std::make_unique<GuestMachine>(dir_.path(), options);
    std::string why;
    // ASSERT_TRUE needs a function returning void, and a failure here leaves Boot alone, not the
    // test that called it.
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
  }

  // Installs the driver over the guest's socket, as KESTRIN=qemu:... does, and opens it.
  void InstallAndOpen(const std::string& setting_prefix = "qemu:") {
    // A guest must be booted first, because the setting is completed with its socket path.
    std::string why;
    ASSERT_TRUE(device_.InstallAndOpen(setting_prefix + guest_->driver_socket(), &why)) << why;
  }

  // Sends one request with its packets; returns the driver's answer.
  USHORT Request(USHORT function, ULONG* address, FARPTR* ptr) {
    return device_.Request(function, address, ptr);
  }

  // Maps address and returns the far pointer.
  FARPTR Map(ULONG address) {
    // The driver may rewrite address, but here that is a local copy and the new value is dropped;
    // tests that check where a view landed call Request themselves.
    FARPTR ptr = 0;
    EXPECT_EQ(Request(kestrin::kFnMap, &address, &ptr), NO_ERROR);
    return ptr;
  }

  // The count bytes at a far pointer, or none when it resolves to nothing.
  static std::vector<uint8_t> Read(FARPTR ptr, ULONG count) {
    return DriverDevice::Read(ptr, count);
  }

  // Lets the driver move on with the real clock until done() holds or seconds pass.
  template <typename Done>
  bool UpdateUntil(Done done, int seconds = 10) {
    // The deadline runs on steady_clock, apart from the clock_ that drives the driver.
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
      // The update comes before the question, so done() is asked after at least one update even if
      // it held from the start.
      os2::DevUpdateAll(clock_.NowMs());
      if (done()) return true;
      // The pause leaves the guest and QEMU time to run between updates.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The text in the character cells of the screen row that a far pointer starts.
  static std::string ScreenChars(FARPTR ptr, size_t count) {
    // A text cell is two bytes, the character and then its attribute. Five characters therefore
    // take ten bytes, of which those at 0, 2, 4, 6 and 8 are kept. A pointer that resolves to
    // nothing gives an empty string.
    std::vector<uint8_t> cells = Read(ptr, static_cast<ULONG>(count * 2));
    std::string chars;
    for (size_t i = 0; i < cells.size(); i += 2) chars.push_back(static_cast<char>(cells[i]));
    return chars;
  }

  // Members are destroyed in reverse order: the device goes before the guest it reads, and the
  // guest before the directory that holds its files.
  os2::RealClock clock_;
  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  DriverDevice device_;
};

TEST_F(QemuDriverTest, MappedBytesEqualQemusOwnView) {
  Boot();
  InstallAndOpen();
  const struct {
    const char* name;
    ULONG address;
  } rows[] = {
      {"interrupt vectors", 0x00000},     {"boot sector", 0x07C00},
      {"text below 1 MB", kLowTextAt},    {"GDT", kGdtPhysical},
      {"IDT", kIdtPhysical},              {"graphics window", 0xA0000},
      {"text screen", kScreenAt},         {"end of the device window", 0xBFFF0},
      {"ROM BIOS", 0xFFFF0},              {"text above 1 MB", kHighTextAt},
  };
  // All the views are mapped before the first comparison, so they are open side by side, and
  // ptrs[i] belongs to rows[i].
  std::vector<FARPTR> ptrs;
  for (const auto& row : rows) ptrs.push_back(Map(row.address));
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::vector<uint8_t> qemu = guest_->Xp(rows[i].address, 16);
    // Without this size check an empty answer from QEMU would equal an empty read from the driver,
    // and the comparison would pass on nothing.
    ASSERT_EQ(qemu.size(), 16u) << rows[i].name;
    // What the guest changes meanwhile shows on a later update.
    EXPECT_TRUE(UpdateUntil([&] { return Read(ptrs[i], 16) == qemu; })) << rows[i].name;
  }
  // Index 2 and back() are the two text rows of the table, so reordering it means changing these
  // too. The known texts show that both readers see the right place, not merely the same one.
  std::vector<uint8_t> low = Read(ptrs[2], sizeof(kLowText) - 1);
  EXPECT_EQ(std::string(low.begin(), low.end()), kLowText);
  std::vector<uint8_t> high = Read(ptrs.back(), sizeof(kHighText) - 1);
  EXPECT_EQ(std::string(high.begin(), high.end()), kHighText);
}

TEST_F(QemuDriverTest, TextScreenShowsTheGuestsScreenAndItsChanges) {
  Boot();
  InstallAndOpen("qemu:unix:");
  FARPTR screen = Map(kScreenAt);
  std::string title = kScreenText;
  ASSERT_TRUE(UpdateUntil([&] { return ScreenChars(screen, title.size()) == title; }))
      << "screen reads \"" << ScreenChars(screen, title.size()) << "\"";
  // Byte 1 is the attribute of the first cell: 0x1F is background 1, blue, with foreground 15,
  // bright white.
  EXPECT_EQ(Read(screen, 2)[1], 0x1F);

  // The guest turns a spinner at the start of the second row while it counts.
  uint8_t spinner = Read(screen, 161)[160];
  // A row is 80 cells of two bytes, so byte 160 is the first character of the second row, and 161
  // bytes are the fewest that reach it.
  EXPECT_TRUE(UpdateUntil([&] { return Read(screen, 161)[160] != spinner; }));
}

TEST_F(QemuDriverTest, CounterIsSeenChanging) {
  Boot();
  InstallAndOpen();
  FARPTR counter = Map(kCounterAt);
  // The counter is mapped once; a difference from this first read must come through updates, with
  // no further request to the driver.
  std::vector<uint8_t> first = Read(counter, 4);
  EXPECT_TRUE(UpdateUntil([&] { return Read(counter, 4) != first; }));
}

TEST_F(QemuDriverTest, DescriptorTablesLandOnTheGuestsTables) {
  Boot();
  InstallAndOpen();
  // A start value away from the table, so that the address checked below must have been written by
  // the request.
  ULONG address = 0x1234;
  FARPTR gdt = 0;
  ASSERT_EQ(Request(kestrin::kFnMapGdt, &address, &gdt), NO_ERROR);
  EXPECT_EQ(address, kGdtPhysical);
  EXPECT_EQ(Read(gdt, 16), guest_->Xp(kGdtPhysical, 16));
  const uint8_t flat_code[] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0xCF, 0x00};
  // Offset 8 is entry 1 of the GDT, past the null entry 0. Its bytes give base 0, limit 0xFFFFF in
  // 4 KB units, hence 4 GB, and access 0x9A, present ring 0 code.
  EXPECT_EQ(std::memcmp(Read(gdt, 16).data() + 8, flat_code, 8), 0);

  FARPTR idt = 0;
  // address still holds the GDT's base from the request above, so it can equal the IDT's base only
  // if this request rewrites it.
  ASSERT_EQ(Request(kestrin::kFnMapIdt, &address, &idt), NO_ERROR);
  EXPECT_EQ(address, kIdtPhysical);
  std::vector<uint8_t> gate = Read(idt, 8);
  EXPECT_EQ(gate, guest_->Xp(kIdtPhysical, 8));
  EXPECT_EQ(gate[2], 0x08);  // the code selector
  EXPECT_EQ(gate[5], 0x8E);  // a present 32-bit interrupt gate
}

TEST_F(QemuDriverTest, UnmappedTableBaseFailsAndLeavesTheViewWhereItWas) {
  Boot({.image = QUANDREL_GUEST_UNMAPPED_IDT_IMAGE});
  InstallAndOpen();
  ULONG address = kLowTextAt;
  FARPTR view = 0;
  // The request fails but still hands back a usable view: address must come back as it went in,
  // and the pointer must read the text there.
  EXPECT_NE(Request(kestrin::kFnMapIdt, &address, &view), NO_ERROR);
  EXPECT_EQ(address, kLowTextAt);
  std::vector<uint8_t> low = Read(view, sizeof(kLowText) - 1);
  EXPECT_EQ(std::string(low.begin(), low.end()), kLowText);

  FARPTR gdt = 0;
  // The failure concerns one table; the next request over the same connection still finds the GDT.
  EXPECT_EQ(Request(kestrin::kFnMapGdt, &address, &gdt), NO_ERROR);
  EXPECT_EQ(address, kGdtPhysical);
}

TEST_F(QemuDriverTest, QemuThatStopsAnsweringFailsTheRequestAndIsFollowedAfterwards) {
  Boot();
  InstallAndOpen();
  guest_->Freeze();
  ULONG address = kLowTextAt;
  FARPTR view = 0;
  auto start = std::chrono::steady_clock::now();
  // The failing request has to wait for an answer that does not come, and the bound below limits
  // how long the caller is held.
  EXPECT_NE(Request(kestrin::kFnMapGdt, &address, &view), NO_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(address, kLowTextAt);
  EXPECT_FALSE(Read(view, 16).empty());

  // While QEMU stays silent, looking for it again never holds the caller up.
  auto slowest = std::chrono::steady_clock::duration::zero();
  // Updates are timed one by one and the longest is kept, since a single blocked call would
  // disappear in an average over 1.5 seconds.
  for (auto begin = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1500);) {
    auto before = std::chrono::steady_clock::now();
    os2::DevUpdateAll(clock_.NowMs());
    slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The bound is half of the 500 ms that a connection attempt waits for an answer, so an update
  // that sat out such a wait would fail here.
  EXPECT_LT(slowest, std::chrono::milliseconds(250));

  guest_->Thaw();
  ASSERT_TRUE(UpdateUntil([&] {
    // The address is set anew in every round, so a result from an earlier round cannot satisfy the
    // check.
    ULONG table = kLowTextAt;
    FARPTR gdt = 0;
    bool found = Request(kestrin::kFnMapGdt, &table, &gdt) == NO_ERROR;
    ULONG unmap_address = table;
    // A failed request leaves a view as well, so the unmapping is unconditional; otherwise each
    // retry would leave one more open. It gets a copy of the address, which keeps table intact for
    // the comparison.
    Request(kestrin::kFnUnmap, &unmap_address, &gdt);
    return found && table == kGdtPhysical;
  })) << guest_->ExitReport();
}

TEST_F(QemuDriverTest, QuittingQemuAndANewGuestAreFollowed) {
  Boot();
  InstallAndOpen();
  FARPTR counter = Map(kCounterAt);
  FARPTR screen = Map(kScreenAt);
  ASSERT_TRUE(UpdateUntil([&] { return ScreenChars(screen, 5) == "QUAND"; }));

  guest_->Quit();
  // With the file's name gone too, the driver cannot open it again and has to keep the bytes it
  // already has.
  std::filesystem::remove(guest_->ram_path());
  for (int i = 0; i < 10; ++i) os2::DevUpdateAll(clock_.NowMs());
  std::vector<uint8_t> last = Read(counter, 4);
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(Read(counter, 4), last) << "the guest has gone; its last bytes stay in view";

  // The old guest is destroyed first, because Boot builds the new one in the same directory.
  guest_.reset();
  Boot();
  std::vector<uint8_t> seen = Read(counter, 4);
  // Each read is compared with the one before it. counter and screen were mapped before the old
  // guest quit and are not mapped again.
  EXPECT_TRUE(UpdateUntil([&] {
    std::vector<uint8_t> now = Read(counter, 4);
    bool changed = now != seen;
    seen = now;
    return changed;
  })) << "the counter of the new guest does not change through the old pointer";
  EXPECT_TRUE(UpdateUntil([&] { return ScreenChars(screen, 5) == "QUAND"; }));
  ULONG address = 0;
  FARPTR gdt = 0;
  EXPECT_EQ(Request(kestrin::kFnMapGdt, &address, &gdt), NO_ERROR);
  EXPECT_EQ(address, kGdtPhysical);
}

TEST_F(QemuDriverTest, SocketInUseByAnotherClientIsRefused) {
  Boot();
  kestrin::QmpClient other(5000);
  std::string why;
  // other lives to the end of the test and so keeps the socket occupied while Install tries it.
  ASSERT_TRUE(other.Connect(guest_->driver_socket(), &why)) << why;
  EXPECT_FALSE(kestrin::Install(("qemu:" + guest_->driver_socket()).c_str(), &why));
  EXPECT_NE(why.find("did not answer within 500 ms (a QMP socket serves one client at a time: "
                     "is another connected?); start QEMU with"),
            std::string::npos)
      << why;
}

TEST_F(QemuDriverTest, GuestRamThatIsNotSharedIsRefusedWithTheOptionsToUse) {
  Boot({.share_ram = false});
  std::string why;
  EXPECT_FALSE(kestrin::Install(("qemu:" + guest_->driver_socket()).c_str(), &why));
  // The whole message is compared. The socket path in it is this guest's, while the memory size
  // and mem-path are fixed sample text.
  EXPECT_EQ(why, "KESTRIN: qemu:" + guest_->driver_socket() +
                     ": the guest's RAM file is not shared (share=on is missing); start QEMU with "
                     "-m 64M -object memory-backend-file,id=ram0,size=64M,"
                     "mem-path=/dev/shm/guest-ram,share=on -machine memory-backend=ram0 "
                     "-qmp unix:" + guest_->driver_socket() + ",server=on,wait=off");
  // A refused Install must not leave a device registered under the name.
  EXPECT_EQ(os2::DevFind("KESTRIN$"), nullptr);
}

}  // namespace
