// A snapshot of a running QEMU guest: QEMU writes it into the file the driver made and
// handed it, the guest runs again after it, and the snapshot, which becomes the reference,
// holds the guest's memory as it was at that moment and nothing written after it.
#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "driver_device.h"
#include "guest_machine.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_source.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace qemu_test;

constexpr ULONG kRamBytes = 32 << 20;  // GuestMachine's -m 32
constexpr ULONG kWindow = 0x10000;
constexpr ULONG kDeviceWindowBegin = 0xA0000, kDeviceWindowEnd = 0xC0000;
// Where the test writes a word into the guest's RAM once the snapshot is done.
constexpr ULONG kMarkerAt = 0x00400000;
constexpr uint32_t kMarker = 0x4B52414D;

// The 32-bit word, little-endian, at the start of bytes.
uint32_t WordOf(const std::vector<uint8_t>& bytes) {
  uint32_t word = 0;
  if (bytes.size() >= 4) std::memcpy(&word, bytes.data(), 4);
  return word;
}

class QemuSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    device_.Close();
    os2::PlatformStop();
  }

  // The count bytes of the reference at address, through a window mapped for them.
  std::vector<uint8_t> ReadReference(ULONGLONG address, ULONG count) {
    FARPTR ptr = 0;
    if (device_.Request64(kestrin::kFnMapReference64, &address, &ptr) != NO_ERROR) return {};
    std::vector<uint8_t> bytes = DriverDevice::Read(ptr, count);
    device_.Request64(kestrin::kFnUnmapReference64, &address, &ptr);
    return bytes;
  }

  // The counter as QEMU reads it.
  uint32_t Counter() { return WordOf(guest_->Xp(kCounterAt, 4)); }

  // Boots the guest and installs the driver over it with snapshots into snapshots().
  void BootAndInstall() {
    guest_ = std::make_unique<GuestMachine>(dir_.path());
    std::string why;
    ASSERT_TRUE(guest_->WaitReady(&why)) << why;
    std::unique_ptr<kestrin::QemuSource> source =
        kestrin::QemuSource::Open(guest_->driver_socket(), &why);
    ASSERT_TRUE(source) << why;
    kestrin::InstallSource(std::move(source), "qemu:qmp.sock", {nullptr, "", snapshots()});
    ASSERT_TRUE(device_.Open(&why)) << why;
  }

  // Begins a snapshot and asks its progress until it no longer runs (two minutes at most),
  // checking each answer on the way; the last answer.
  kestrin::SNAPINFO TakeSnapshot() {
    ULONG unused = 0;
    kestrin::SNAPINFO info{};
    EXPECT_EQ(device_.Ask(kestrin::kFnBeginSnapshot, &unused, &unused), NO_ERROR);
    USHORT last_percent = 0;
    const auto start = std::chrono::steady_clock::now();
    do {
      EXPECT_EQ(device_.Ask(kestrin::kFnSnapshotProgress, &unused, &info), NO_ERROR);
      EXPECT_GE(info.percent, last_percent) << "progress never goes back";
      last_percent = info.percent;
      if (info.state == kestrin::SNAPSHOT_RUNNING) {
        EXPECT_LT(info.percent, 100);
      }
    } while (info.state == kestrin::SNAPSHOT_RUNNING &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(120));
    return info;
  }

  // What QEMU says of the guest's run state ("VM status: running").
  std::string Status() { return guest_->Monitor("info status"); }

  std::string snapshots() const { return dir_.path() + "/snapshots"; }

  os2::RealClock clock_;
  TempDir dir_;
  std::unique_ptr<GuestMachine> guest_;
  DriverDevice device_;
};

TEST_F(QemuSnapshotTest, ARunningGuestIsSavedByQemuIntoTheDriversFileAndRunsOnAfter) {
  BootAndInstall();
  ASSERT_NE(Status().find("running"), std::string::npos);
  const uint32_t before = Counter();
  const kestrin::SNAPINFO info = TakeSnapshot();
  ASSERT_EQ(info.state, kestrin::SNAPSHOT_DONE);
  EXPECT_EQ(info.percent, 100);
  EXPECT_EQ(info.doneBytes, info.totalBytes);
  EXPECT_GE(info.totalBytes, kRamBytes) << "query-dump's count of the guest's memory";
  const uint32_t after = Counter();

  // The guest runs again: its counter moves on.
  bool counting = false;
  for (const auto since = std::chrono::steady_clock::now();
       !counting && std::chrono::steady_clock::now() - since < std::chrono::seconds(20);) {
    counting = Counter() != after;
  }
  EXPECT_TRUE(counting) << "the guest was not let run again";
  EXPECT_NE(Status().find("running"), std::string::npos);

  // The file is the driver's, named by the socket and the time, mode 0600, and the
  // reference, named by the time.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(snapshots())) {
    files.push_back(entry);
  }
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with("qmp.sock-") && name.ends_with(".core")) << name;
  struct stat st;
  ASSERT_EQ(stat(files[0].c_str(), &st), 0) << files[0];
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ULONG unused = 0;
  kestrin::REFINFO reference{};
  ASSERT_EQ(device_.Ask(kestrin::kFnReferenceInfo, &unused, &reference), NO_ERROR);
  EXPECT_EQ(reference.set, 1);
  EXPECT_EQ(std::strlen(reference.name), 8u) << reference.name;
  EXPECT_NE(name.find(std::string(reference.name).replace(2, 1, "-").replace(5, 1, "-")),
            std::string::npos)
      << "the file and the title name the same moment: " << reference.name;

  // A word written after the snapshot is in the guest and not in the snapshot.
  std::string why;
  ASSERT_TRUE(guest_->WriteRamWord(kMarkerAt, kMarker, &why)) << why;
  ASSERT_TRUE(guest_->WaitWord(kMarkerAt, kMarker, &why)) << why;
  EXPECT_NE(WordOf(ReadReference(kMarkerAt, 4)), kMarker);

  // The counter the snapshot holds was the guest's between the two looks at it.
  const uint32_t saved = WordOf(ReadReference(kCounterAt, 4));
  EXPECT_GE(saved, before);
  EXPECT_LE(saved, after);

  // Every other byte of the guest's RAM (its device window aside) is in the snapshot as
  // QEMU reads it now.
  std::vector<uint8_t> ram = ReadBytes(guest_->ram_path());
  ASSERT_EQ(ram.size(), kRamBytes);
  for (ULONG at : {kMarkerAt, ULONG{kCounterAt}}) std::fill_n(ram.begin() + at, 4, 0);
  for (ULONG at = 0; at < kRamBytes; at += kWindow) {
    if (at >= kDeviceWindowBegin && at < kDeviceWindowEnd) continue;
    std::vector<uint8_t> saved_window = ReadReference(at, kWindow);
    ASSERT_EQ(saved_window.size(), kWindow) << std::hex << at;
    for (ULONG word : {kMarkerAt, ULONG{kCounterAt}}) {
      if (word >= at && word < at + kWindow) std::fill_n(saved_window.begin() + (word - at), 4, 0);
    }
    ASSERT_TRUE(std::equal(saved_window.begin(), saved_window.end(), ram.begin() + at))
        << std::hex << at;
  }
  EXPECT_EQ(guest_->Xp(kLowTextAt, 4), ReadReference(kLowTextAt, 4)) << "as xp reads it";
}

TEST_F(QemuSnapshotTest, AStoppedGuestStaysStoppedAfterASnapshot) {
  BootAndInstall();
  std::string why;
  ASSERT_TRUE(guest_->Stop(&why)) << why;
  const uint32_t stopped_at = Counter();
  ASSERT_EQ(TakeSnapshot().state, kestrin::SNAPSHOT_DONE);
  EXPECT_NE(Status().find("paused"), std::string::npos) << Status();
  EXPECT_EQ(Counter(), stopped_at);
  EXPECT_EQ(WordOf(ReadReference(kCounterAt, 4)), stopped_at);
}

}  // namespace
