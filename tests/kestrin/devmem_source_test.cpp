// The /dev/mem source: mapped block by block, page by page where the kernel refuses, with
// refused pages reading 0xFF. /dev/zero is the character device opened, and the maps read
// a regular file that stands in for the host's memory; the host's own /dev/mem is opened
// where it exists.
#include "kestrin/devmem_source.h"

#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kestrin/host_region.h"
#include "kestrin/kestrin.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using kestrin::DevMemSource;
using kestrin_test::Device;
using kestrin_test::kWindow;
using kestrin_test::Pattern;
using kestrin_test::TempDir;
constexpr uint64_t kRefusedBlock = 0x100000;  // refused but for the page at kAllowedPage
constexpr uint64_t kAllowedPage = 0x108000;
constexpr uint64_t kRefusedPage = 0x200000;  // refused alone

// The character device the tests open as /dev/mem.
constexpr char kDevice[] = "/dev/zero";

// The open stand-in for the host's memory, which the maps read instead of the device.
int g_stand_in = -1;

// Maps the stand-in where the kernel would map the device.
bool StandInMap(BYTE* at, uint64_t length, int /*fd*/, uint64_t offset) {
  return kestrin::MapShared(at, length, g_stand_in, offset);
}

// A kernel that refuses physical ranges the way STRICT_DEVMEM refuses RAM.
bool RefusingMap(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  bool in_block = offset < kRefusedBlock + kWindow && offset + length > kRefusedBlock;
  bool allowed = offset == kAllowedPage && length == kestrin::PageBytes();
  bool has_page = offset <= kRefusedPage && offset + length > kRefusedPage;
  if ((in_block && !allowed) || has_page) {
    errno = EPERM;
    return false;
  }
  return StandInMap(at, length, fd, offset);
}

class DevMemSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override {
    os2::PlatformStop();
    if (g_stand_in >= 0) close(g_stand_in);
    g_stand_in = -1;
  }
  // A stand-in for the host's memory: a file of size bytes with a pattern in its first
  // 4 MB, opened for the maps.
  std::string StandIn(uint64_t size) {
    std::vector<BYTE> bytes = Pattern(0x400000, 3);
    std::string path = dir_.Write("mem", bytes);
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
    bytes.resize(size, 0);
    contents_ = bytes;
    if (g_stand_in >= 0) close(g_stand_in);
    g_stand_in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return path;
  }
  // Installs the source over the device with map reading the stand-in.
  void InstallStandIn(kestrin::MapFn map) {
    std::string why;
    std::unique_ptr<DevMemSource> source = DevMemSource::Open(kDevice, &why, map);
    ASSERT_NE(source, nullptr) << why;
    refused_pages_ = source->refused_pages();
    kestrin::InstallSource(std::move(source));
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  os2::VirtualClock clock_;
  TempDir dir_;
  Device device_;
  std::vector<BYTE> contents_;
  uint64_t refused_pages_ = 0;
};

TEST_F(DevMemSourceTest, WhatTheKernelRefusesToMapReadsFF) {
  StandIn(DevMemSource::kWindowBytes);
  InstallStandIn(RefusingMap);
  uint64_t page = kestrin::PageBytes();
  std::vector<BYTE> expected = contents_;
  for (uint64_t a = kRefusedBlock; a < kRefusedBlock + kWindow; ++a) {
    if (a < kAllowedPage || a >= kAllowedPage + page) expected[a] = 0xFF;
  }
  for (uint64_t a = kRefusedPage; a < kRefusedPage + page; ++a) expected[a] = 0xFF;
  kestrin_test::ExpectWindows(device_, expected,
                              {{"low memory", 0},
                               {"the refused block", kRefusedBlock},
                               {"the page allowed in it", kAllowedPage},
                               {"the refused page", kRefusedPage - 0x100},
                               {"end of the window", DevMemSource::kWindowBytes - 0x100},
                               {"above the window", 0x2000000}});
  EXPECT_EQ(refused_pages_, (kWindow / page - 1) + 1);
}

TEST_F(DevMemSourceTest, PagesThatFaultWhenReadReadFF) {
  // Mapping past the end of a file succeeds, and reading there raises SIGBUS, as reading
  // a range that the kernel revoked from /dev/mem does.
  StandIn(0x180000);
  InstallStandIn(StandInMap);
  kestrin_test::ExpectWindows(device_, contents_,
                              {{"the last mapped bytes", 0x170000},
                               {"past the end of the stand-in", 0x180000},
                               {"above the window", 0x800000}});
}

TEST_F(DevMemSourceTest, TableRequestsFailAndMapTheViewsAddressAgain) {
  StandIn(DevMemSource::kWindowBytes);
  InstallStandIn(StandInMap);
  kestrin_test::ExpectNoTablesAndTheAddressMappedAgain(device_, contents_, 0x2340);
}

// Without the right to read the device, the line says what is missing.
TEST_F(DevMemSourceTest, WithoutTheRightToOpenItTheLineSaysSo) {
  std::string path = StandIn(0x1000);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(3);
        std::string why;
        bool opened = DevMemSource::Open(path.c_str(), &why) != nullptr;
        std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(opened ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "KESTRIN: cannot open .*/mem: Permission denied \\(reading the host's memory needs root\\)");
}

TEST_F(DevMemSourceTest, APathThatIsNotACharacterDeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  for (const std::string& path : {StandIn(0x1000), dir_.Path("fifo"), dir_.Path("")}) {
    std::string why;
    EXPECT_EQ(DevMemSource::Open(path.c_str(), &why), nullptr) << path;
    EXPECT_EQ(why, "KESTRIN: " + path + " is not a character device") << path;
  }
}

// The host's own /dev/mem: installed where it can be opened, otherwise one line says why.
TEST_F(DevMemSourceTest, TheHostsDevMemInstallsOrSaysWhy) {
  std::string why;
  errno = 0;
  bool installed = kestrin::Install("devmem", &why);
  if (!installed) {
    EXPECT_EQ(why.rfind("KESTRIN: cannot open /dev/mem: ", 0), 0u) << why;
    EXPECT_NE(device_.Open(), NO_ERROR);
    return;
  }
  ASSERT_EQ(device_.Open(), NO_ERROR);
  EXPECT_EQ(device_.ReadAt(0x2000000, 0x100), std::vector<BYTE>(0x100, 0xFF));
  ULONG address = 0;
  FARPTR ptr = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnMapGdt, &address, &ptr), ERROR_BAD_COMMAND);
}

}  // namespace
