// The /dev/mem source: mapped block by block, page by page where the kernel refuses, with
// refused pages reading 0xFF. A regular file stands in for the device; the host's own
// /dev/mem is opened where it exists.
#include "kestrin/devmem_source.h"

#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>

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

// A kernel that refuses physical ranges the way STRICT_DEVMEM refuses RAM.
bool RefusingMap(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  bool in_block = offset < kRefusedBlock + kWindow && offset + length > kRefusedBlock;
  bool allowed = offset == kAllowedPage && length == kestrin::PageBytes();
  bool has_page = offset <= kRefusedPage && offset + length > kRefusedPage;
  if ((in_block && !allowed) || has_page) {
    errno = EPERM;
    return false;
  }
  return kestrin::MapShared(at, length, fd, offset);
}

class DevMemSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  // A stand-in for /dev/mem: a file of size bytes with a pattern in its first 4 MB.
  std::string StandIn(uint64_t size) {
    std::vector<BYTE> bytes = Pattern(0x400000, 3);
    std::string path = dir_.Write("mem", bytes);
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
    bytes.resize(size, 0);
    contents_ = bytes;
    return path;
  }
  void InstallStandIn(const std::string& path, kestrin::MapFn map) {
    std::string why;
    std::unique_ptr<DevMemSource> source = DevMemSource::Open(path.c_str(), &why, map);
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
  InstallStandIn(StandIn(DevMemSource::kWindowBytes), RefusingMap);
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
  InstallStandIn(StandIn(0x180000), kestrin::MapShared);
  kestrin_test::ExpectWindows(device_, contents_,
                              {{"the last mapped bytes", 0x170000},
                               {"past the end of the stand-in", 0x180000},
                               {"above the window", 0x800000}});
}

TEST_F(DevMemSourceTest, TableRequestsFailAndMapTheViewsAddressAgain) {
  InstallStandIn(StandIn(DevMemSource::kWindowBytes), kestrin::MapShared);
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
