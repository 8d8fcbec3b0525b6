// The /dev/mem source: the System RAM ranges of /proc/iomem (above 4 GB too) and what it
// shows as memory in the first MB, mapped, in blocks and pages where the kernel refuses,
// everything else a hole that reads 0xFF unread. A regular file of the test's own stands
// in for the device and for the host's memory, and the maps read it as the kernel would
// map the device; only the tests of the device's kind open paths, and the host's own
// /dev/mem is opened where it exists.
#include "kestrin/devmem_source.h"

#include <gtest/gtest.h>
#include <os2.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <ostream>

#include "kestrin/host_region.h"
#include "kestrin/kestrin.h"
#include "kestrin/pages.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace kestrin {

// A range prints as its begin and end in hexadecimal, in the failures of the tables.
void PrintTo(const RamRange& range, std::ostream* out) {
  *out << std::hex << range.begin << "-" << range.end << std::dec;
}

}  // namespace kestrin

namespace {

using kestrin::DevMemSource;
using kestrin::HostMemory;
using kestrin::kFourGb;
using kestrin::RamRange;
using kestrin_test::Device;
using kestrin_test::kWindow;
using kestrin_test::Pattern;
using kestrin_test::TempDir;
// The refused block is kWindow bytes long from here, so it starts the RAM of kRam16Mb, and
// kAllowedPage lies 0x8000 bytes into it.
constexpr uint64_t kRefusedBlock = 0x100000;  // refused but for the page at kAllowedPage
constexpr uint64_t kAllowedPage = 0x108000;
constexpr uint64_t kRefusedPage = 0x200000;  // refused alone
constexpr uint64_t kMb = 0x100000;
// The RAM of the stand-in's machine above the first MB: to 16 MB.
const std::vector<RamRange> kRam16Mb = {{kMb, 16 * kMb}};

// What a host shows whose first MB is read whole, with ram.
HostMemory WholeFirstMbAnd(const std::vector<RamRange>& ram) { return {ram, {{0, kMb}}}; }

// A kernel that refuses physical ranges the way STRICT_DEVMEM refuses RAM.
bool RefusingMap(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  // Both ranges are half open, so they overlap when each begins before the other ends. A request
  // for 0x100000 to 0x1000000 overlaps the block and is refused; one that ends at 0x100000 does
  // not.
  bool in_block = offset < kRefusedBlock + kWindow && offset + length > kRefusedBlock;
  // The exception needs exactly this offset and the length of one page. A larger request that
  // contains the page is still refused, so the page shows up only if the source goes down to
  // single pages.
  bool allowed = offset == kAllowedPage && length == kestrin::PageBytes();
  // Testing the page's first byte is enough, because a mapping starts on a page boundary: a range
  // that touches this page either contains its first byte or starts at a later page.
  bool has_page = offset <= kRefusedPage && offset + length > kRefusedPage;
  if ((in_block && !allowed) || has_page) {
    errno = EPERM;
    return false;
  }
  return kestrin::MapShared(at, length, fd, offset);
}

// The ranges asked of the kernel, offset and length, by the maps below.
std::vector<RamRange> g_asked;

// A kernel that maps every range, with each range asked recorded.
bool RecordedMap(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  // Kept as begin and end, half open, so the tests can compare a request directly with the RAM
  // ranges. It is recorded before the mapping is tried, and a test clears the list before it
  // installs the source.
  g_asked.push_back({offset, offset + length});
  return kestrin::MapShared(at, length, fd, offset);
}

// A kernel that refuses everything above the first MB, as STRICT_DEVMEM refuses RAM.
bool StrictMap(BYTE* at, uint64_t length, int fd, uint64_t offset) {
  // A request that ends exactly at 1 MB passes and is not recorded. The list thus holds the
  // refused requests alone, which is what the test that counts them relies on.
  if (offset + length > kMb) {
    g_asked.push_back({offset, offset + length});
    errno = EPERM;
    return false;
  }
  return kestrin::MapShared(at, length, fd, offset);
}

// The last address of an iomem line is inclusive and the end of a range is not, so
// 00001000-0009fbff becomes 0x1000 to 0x9FC00. Ranges keep the order of the lines and are not
// merged: the two that meet at 0x880000000 stay apart, and System RAM nested in System RAM is
// listed again. A final line without a newline still counts.
TEST(SystemRam, IsEverySystemRamLineOfIomemBelow2To52) {
  struct Row {
    const char* name;
    const char* iomem;
    std::vector<RamRange> ram;
  } rows[] = {
      {"a PC",
       "00000000-00000fff : Reserved\n"
       "00001000-0009fbff : System RAM\n"
       "0009fc00-000fffff : Reserved\n"
       "  000a0000-000bffff : PCI Bus 0000:00\n"
       "  000f0000-000fffff : System ROM\n"
       "00100000-bffdffff : System RAM\n"
       "  01000000-01e00cf3 : Kernel code\n"
       "bffe0000-bfffffff : Reserved\n"
       "fec00000-fec003ff : IOAPIC 0\n"
       "100000000-23fffffff : System RAM\n",
       {{0x1000, 0x9FC00}, {0x100000, 0xBFFE0000}, {0x100000000, 0x240000000}}},
      {"a host of 64 GB, its RAM above 4 GB in two ranges",
       "00001000-0009ffff : System RAM\n"
       "00100000-7fffffff : System RAM\n"
       "80000000-fdffffff : PCI Bus 0000:00\n"
       "100000000-87fffffff : System RAM\n"
       "  2f8e00000-2f9e01fff : Kernel code\n"
       "880000000-107fffffff : System RAM\n"
       "1080000000-10ffffffff : PCI Bus 0000:40\n",
       {{0x1000, 0xA0000},
        {0x100000, 0x80000000},
        {0x100000000, 0x880000000},
        {0x880000000, 0x1080000000}}},
      {"nested System RAM",
       "00000000-7fffffff : PCI Bus 0000:00\n"
       "  00100000-3fffffff : System RAM\n"
       "    00200000-002fffff : Kernel data\n"
       "      00280000-0028ffff : System RAM\n",
       {{0x100000, 0x40000000}, {0x280000, 0x290000}}},
      {"a range across 4 GB", "f0000000-1ffffffff : System RAM\n", {{0xF0000000, 0x200000000}}},
      {"a range across 2^52 is cut there, one past it left out",
       "fffffffff0000-10000000ffffff : System RAM\n10000001000000-10000001ffffff : System RAM\n",
       {{0xFFFFFFFFF0000, kestrin::kSpaceEnd}}},
      {"without CAP_SYS_ADMIN: zero addresses",
       "00000000-00000000 : Reserved\n"
       "00000000-00000000 : System RAM\n"
       "  00000000-00000000 : Kernel code\n"
       "00000000-00000000 : System RAM\n",
       {}},
      {"no RAM", "00000000-000fffff : Reserved\nfee00000-fee00fff : Local APIC\n", {}},
      {"lines that do not parse",
       "System RAM\n00100000 : System RAM\n00100000-x : System RAM\n00200000-001fffff : "
       "System RAM\n00100000-001fffff : System RAM (boot)\n00100000-001fffff : System RAM",
       {{0x100000, 0x200000}}},
      {"empty", "", {}},
  };
  for (const Row& row : rows) {
    // The first MB that these texts yield is left to the FirstMb table, which compares both parts
    // of the result.
    EXPECT_EQ(kestrin::HostMemoryOf(row.iomem).ram, row.ram) << row.name;
  }
}

// A PC's /proc/iomem: ROMs of odd sizes beside a bus, and a device inside Reserved.
constexpr char kRomsAndADevice[] =
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "0009fc00-0009ffff : Reserved\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "000c0000-000c99ff : Video ROM\n"
    "000ca000-000cadff : Adapter ROM\n"
    "000cb000-000cb5ff : Adapter ROM\n"
    "000d0000-000fffff : Reserved\n"
    "  000de000-000defff : AMZNC10C:00\n"
    "  000f0000-000fffff : System ROM\n"
    "00100000-00ffffff : System RAM\n";

// Ranges shown as memory are joined where they touch and cut at 1 MB, and a nested line of another
// kind takes its bytes out: Reserved from 0x9FC00 with a device at 0xDE000-0xDEFFF gives 0 to
// 0xDE000 and 0xDF000 to 1 MB. Kernel code inside System RAM takes nothing out. A text with real
// addresses but none below 1 MB gives an empty list, whereas one with zero addresses or no lines
// gives the whole MB.
TEST(FirstMb, IsWhatIomemShowsAsRamReservedOrRomTheWholeMbWhenItShowsNoAddress) {
  struct Row {
    const char* name;
    const char* iomem;
    HostMemory shown;
  } rows[] = {
      {"a device inside Reserved",
       "00000000-00000fff : Reserved\n"
       "00001000-0009fbff : System RAM\n"
       "0009fc00-000fffff : Reserved\n"
       "  000de000-000defff : AMZNC10C:00\n"
       "  000f0000-000fffff : System ROM\n"
       "00100000-bfffffff : System RAM\n"
       "  01000000-023fbb1f : Kernel code\n"
       "c0001000-eebfffff : PCI Bus 0000:00\n",
       {{{0x1000, 0x9FC00}, {kMb, 0xC0000000}}, {{0, 0xDE000}, {0xDF000, kMb}}}},
      {"ROMs of odd sizes beside a bus, and a device inside Reserved",
       kRomsAndADevice,
       {{{0x1000, 0x9FC00}, {kMb, 16 * kMb}},
        {{0, 0xA0000}, {0xC0000, 0xC9A00}, {0xCA000, 0xCAE00}, {0xCB000, 0xCB600},
         {0xD0000, 0xDE000}, {0xDF000, kMb}}}},
      {"a bus inside Reserved, and ROMs",
       "00000000-00000fff : Reserved\n"
       "00001000-0009dfff : System RAM\n"
       "0009e000-0009ffff : Reserved\n"
       "000a0000-000fffff : Reserved\n"
       "  000a0000-000bffff : PCI Bus 0000:00\n"
       "  000c0000-000cfdff : Video ROM\n"
       "  000f0000-000fffff : System ROM\n"
       "00100000-3fffffff : System RAM\n",
       {{{0x1000, 0x9E000}, {kMb, 0x40000000}}, {{0, 0xA0000}, {0xC0000, kMb}}}},
      {"Reserved at several depths, tables inside the deepest",
       "00000000-000fffff : PCI Bus 0000:00\n"
       "  00000000-0009ffff : Reserved\n"
       "    00010000-0001ffff : Reserved\n"
       "      00018000-00018fff : ACPI Tables\n"
       "  000e0000-000fffff : Reserved\n",
       {{}, {{0, 0x18000}, {0x19000, 0xA0000}, {0xE0000, kMb}}}},
      {"System RAM across 1 MB, the kernel inside it",
       "00000000-00000fff : Reserved\n"
       "00001000-0013ffff : System RAM\n"
       "  00080000-0008ffff : Kernel code\n",
       {{{0x1000, 0x140000}}, {{0, kMb}}}},
      {"System RAM inside a bus",
       "00000000-000fffff : PCI Bus 0000:00\n"
       "  00010000-0001ffff : System RAM\n",
       {{{0x10000, 0x20000}}, {{0x10000, 0x20000}}}},
      {"Reserved across 1 MB", "000f0000-0010ffff : Reserved\n", {{}, {{0xF0000, kMb}}}},
      {"lines of one depth that overlap: what is no memory wins",
       "00000000-0000ffff : Reserved\n"
       "00008000-0001ffff : PCI Bus 0000:00\n"
       "00018000-0002ffff : System ROM\n",
       {{}, {{0, 0x8000}, {0x20000, 0x30000}}}},
      {"names that are near but not the same",
       "000c0000-000cffff : Video ROM (shadow)\n"
       "000d0000-000dffff : reserved\n"
       "000e0000-000effff : Adapter ROM\n"
       "000f0000-000fffff :  System ROM\n",
       {{}, {{0xE0000, 0xF0000}}}},
      {"lines that do not parse",
       "Reserved\n"
       "000c0000 : Video ROM\n"
       "000c0000-x : Video ROM\n"
       "000d0000-000cffff : Adapter ROM\n"
       "000e0000-000effff : System ROM",
       {{}, {{0xE0000, 0xF0000}}}},
      {"nothing below 1 MB", "00100000-3fffffff : System RAM\n", {{{kMb, 0x40000000}}, {}}},
      {"without CAP_SYS_ADMIN: zero addresses",
       "00000000-00000000 : Reserved\n"
       "00000000-00000000 : System RAM\n"
       "  00000000-00000000 : System ROM\n",
       {{}, {{0, kMb}}}},
      {"empty", "", {{}, {{0, kMb}}}},
  };
  for (const Row& row : rows) {
    // One parse yields both lists, and they may overlap: System RAM from 0x1000 to 0x140000 stays
    // uncut in ram, while first_mb stops at 1 MB.
    const HostMemory memory = kestrin::HostMemoryOf(row.iomem);
    EXPECT_EQ(memory.ram, row.shown.ram) << row.name;
    EXPECT_EQ(memory.first_mb, row.shown.first_mb) << row.name;
  }
}

TEST(SystemRam, IsReadFromARegularFileWithoutWaiting) {
  TempDir dir;
  const std::string text = "00100000-001fffff : System RAM\n";
  std::string file = dir.Write("iomem", std::vector<BYTE>(text.begin(), text.end()));
  // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
  // reader that waited would hang the test.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(kestrin::ReadHostMemory(file.c_str()).ram,
            (std::vector<RamRange>{{0x100000, 0x200000}}));
  for (const std::string& path : {dir.Path("missing"), dir.Path("fifo"), dir.Path("")}) {
    // A path that cannot be used counts as an empty text: no RAM, and the whole first MB shown.
    EXPECT_EQ(kestrin::ReadHostMemory(path.c_str()), kestrin::HostMemoryOf("")) << path;
  }
}

// A test first calls StandIn, which writes the file and sets contents_, then InstallOver, which
// makes the source over that file, hands it to the driver and opens device_. The platform is
// started anew for each test, so no driver carries over from one to the next.
class DevMemSourceTest : public ::testing::Test {
 protected:
  // The platform is given a pointer to the clock. The clock is a member, so it is still alive when
  // TearDown stops the platform.
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  // A stand-in for the device and the host's memory: a file of size bytes with a pattern
  // in its first 4 MB, the rest zeros; its path.
  std::string StandIn(uint64_t size) {
    std::vector<BYTE> bytes = Pattern(0x400000, 3);
    std::string path = dir_.Write("mem", bytes);
    // This cuts the file as well as extending it: a size of 0x180000 keeps the first 1.5 MB of the
    // pattern, and 16 MB adds 12 MB of sparse zeros.
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
    bytes.resize(size, 0);
    contents_ = bytes;
    return path;
  }
  // The source over the stand-in and the host's memory, mapped with map; nullptr (the test
  // failed) when it is not made.
  std::unique_ptr<DevMemSource> OverStandIn(kestrin::MapFn map, const HostMemory& memory) {
    std::string why;
    std::unique_ptr<DevMemSource> source =
        DevMemSource::Adopt(open(dir_.Path("mem").c_str(), O_RDONLY | O_CLOEXEC),
                            kestrin::kDevMemPath, memory, &why, map);
    // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value. Callers
    // therefore check for nullptr themselves.
    EXPECT_NE(source, nullptr) << why;
    return source;
  }
  // Installs the source over the stand-in and the host's memory with map, and opens the
  // device.
  void InstallOver(kestrin::MapFn map, const HostMemory& memory = WholeFirstMbAnd(kRam16Mb)) {
    std::unique_ptr<DevMemSource> source = OverStandIn(map, memory);
    ASSERT_NE(source, nullptr);
    // Read before the source is moved into the driver, after which this pointer is empty. The
    // count is already final, as the ranges are mapped while the source is made.
    refused_pages_ = source->refused_pages();
    kestrin::InstallSource(std::move(source));
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  // A place to look at, and how many bytes from it on the source does not hold.
  struct PlaceAndHole {
    const char* name;
    ULONG address;
    // Counted from address itself and capped at kWindow. It is 0 when the byte at address is held,
    // even if a hole begins later in the same window.
    ULONG unheld;
  };
  // Checks the window at each place against shown, and the bytes from there on that the
  // source does not hold.
  void ExpectWindowsAndHoles(const std::vector<BYTE>& shown,
                             std::initializer_list<PlaceAndHole> places) {
    for (const PlaceAndHole& place : places) {
      FARPTR ptr = device_.Map(place.address);
      EXPECT_EQ(Device::Read(ptr, kWindow), kestrin_test::Expected(shown, place.address, kWindow))
          << place.name;
      // The bytes alone cannot tell a hole from memory that happens to hold 0xFF, so the driver is
      // asked as well.
      EXPECT_EQ(UnheldRun(ptr, kWindow), place.unheld) << place.name;
      EXPECT_EQ(device_.Unmap(place.address, ptr), NO_ERROR) << place.name;
    }
  }
  os2::VirtualClock clock_;
  TempDir dir_;
  Device device_;
  std::vector<BYTE> contents_;
  uint64_t refused_pages_ = 0;
};

TEST_F(DevMemSourceTest, WhatTheKernelRefusesToMapReadsFF) {
  StandIn(16 * kMb);
  // The RAM from 1 MB to 16 MB contains both refused places, so the request for the whole range
  // fails and the source has to go on in smaller pieces to reach the rest.
  InstallOver(RefusingMap);
  uint64_t page = kestrin::PageBytes();
  std::vector<BYTE> expected = contents_;
  for (uint64_t a = kRefusedBlock; a < kRefusedBlock + kWindow; ++a) {
    // Within the block just the allowed page keeps the bytes of the file.
    if (a < kAllowedPage || a >= kAllowedPage + page) expected[a] = 0xFF;
  }
  for (uint64_t a = kRefusedPage; a < kRefusedPage + page; ++a) expected[a] = 0xFF;
  // The window at the refused page starts 0x100 bytes before it, so it goes from readable bytes
  // into the refused page and out again.
  kestrin_test::ExpectWindows(device_, expected,
                              {{"low memory", 0},
                               {"the refused block", kRefusedBlock},
                               {"the page allowed in it", kAllowedPage},
                               {"the refused page", kRefusedPage - 0x100},
                               {"the end of the RAM", 16 * kMb - 0x100},
                               {"above the RAM", 0x2000000}});
  // The pages of the block less the allowed one, plus the page refused alone. With a 64 KB window
  // and 4 KB pages that is 15 + 1 = 16.
  EXPECT_EQ(refused_pages_, (kWindow / page - 1) + 1);
}

TEST_F(DevMemSourceTest, PagesThatFaultWhenReadReadFF) {
  // Mapping past the end of a file succeeds, and reading there raises SIGBUS, as reading
  // a range that the kernel revoked from /dev/mem does.
  StandIn(0x180000);
  // The mapping goes on to 16 MB although the file ends at 0x180000, and no request is refused, so
  // the missing bytes come to light when they are read. The file ends on a page boundary;
  // otherwise the rest of its last page would read as zeros instead of faulting.
  InstallOver(kestrin::MapShared);
  kestrin_test::ExpectWindows(device_, contents_,
                              {{"the last mapped bytes", 0x170000},
                               {"past the end of the stand-in", 0x180000},
                               {"above the RAM", 0x1800000}});
}

TEST_F(DevMemSourceTest, TableRequestsFailAndMapTheViewsAddressAgain) {
  StandIn(16 * kMb);
  InstallOver(kestrin::MapShared);
  kestrin_test::ExpectNoTablesAndTheAddressMappedAgain(device_, contents_, 0x2340);
}

TEST_F(DevMemSourceTest, OnlyTheFirstMbAndTheRamAreReadTheRestReadsFFUnread) {
  // The first range begins below 1 MB and runs past it; the second begins in the middle of a page.
  const std::vector<RamRange> ram = {{0x9F000, 0x200000}, {0x300800, 0x310000}};
  StandIn(16 * kMb);
  g_asked.clear();
  InstallOver(RecordedMap, WholeFirstMbAnd(ram));
  for (const RamRange& asked : g_asked) {
    // A request is allowed if it stays within the first MB or lies wholly inside one RAM range.
    // Rounding 0x300800 down to its page would ask for bytes before that range and fail here.
    bool allowed = asked.end <= kMb;
    for (const RamRange& range : ram) {
      allowed = allowed || (asked.begin >= range.begin && asked.end <= range.end);
    }
    EXPECT_TRUE(allowed) << std::hex << asked.begin << "-" << asked.end;
  }
  // What the source shows: the first MB and the whole pages of the RAM, 0xFF elsewhere.
  std::vector<BYTE> shown(contents_.size(), 0xFF);
  // With 4 KB pages this is 0x301000, so the bytes of RAM from 0x300800 up to there are given up
  // and read 0xFF, and the hole at 0x300000 is 0x1000 bytes long.
  const uint64_t ram_page = kestrin::PageUp(0x300800);  // the RAM's first whole page there
  for (auto [begin, end] : {std::pair<uint64_t, uint64_t>{0, 0x200000}, {ram_page, 0x310000}}) {
    std::copy(contents_.begin() + begin, contents_.begin() + end, shown.begin() + begin);
  }
  ExpectWindowsAndHoles(shown,
                        {{"the first MB", 0xA0000, 0},
                         {"RAM", 0x100000, 0},
                         {"the end of the RAM", 0x1FFF00, 0},
                         {"above it", 0x200000, kWindow},
                         {"a page of RAM that is not whole", 0x300000, ULONG(ram_page - 0x300000)},
                         {"above all RAM", 0x400000, kWindow}});
}

TEST_F(DevMemSourceTest, BelowOneMbOnlyWhatIomemShowsAsMemoryIsReadTheRestReadsFFUnread) {
  // What lies between the memory lines of kRomsAndADevice, with exclusive ends: the Video ROM's
  // last byte is 0xC99FF, so the gap after it starts at 0xC9A00.
  const std::vector<RamRange> unlisted = {{0xA0000, 0xC0000}, {0xC9A00, 0xCA000},
                                          {0xCAE00, 0xCB000}, {0xCB600, 0xD0000},
                                          {0xDE000, 0xDF000}};
  StandIn(16 * kMb);
  const std::string iomem = kRomsAndADevice;
  std::string path = dir_.Write("iomem", std::vector<BYTE>(iomem.begin(), iomem.end()));
  g_asked.clear();
  // The text goes through a file and ReadHostMemory, so this covers the way from the lines of
  // iomem to the bytes a window shows.
  InstallOver(RecordedMap, kestrin::ReadHostMemory(path.c_str()));
  for (const RamRange& asked : g_asked) {
    for (const RamRange& gap : unlisted) {
      // A page that a ROM shares with a gap has to be mapped for the ROM's sake, so just the gap's
      // whole pages are forbidden. With 4 KB pages 0xC9A00-0xCA000 has none and is passed over,
      // while 0xCB600-0xD0000 forbids 0xCC000 to 0xD0000.
      const uint64_t begin = kestrin::PageUp(gap.begin), end = kestrin::PageDown(gap.end);
      EXPECT_FALSE(begin < end && asked.begin < end && asked.end > begin)
          << std::hex << asked.begin << "-" << asked.end << " reaches into " << gap.begin;
    }
  }
  std::vector<BYTE> shown = contents_;
  for (const RamRange& gap : unlisted) {
    // Filled to the byte, not to the page: even in a page that is mapped, what follows the ROM
    // must read 0xFF.
    std::fill(shown.begin() + gap.begin, shown.begin() + gap.end, 0xFF);
  }
  // The hole lengths run to the next memory line: 0xCA000 - 0xC9A00 = 0x600, and 0xD0000 - 0xCB600
  // = 0x4A00. The window at 0xC9900 begins on ROM bytes, so its length is 0 although the hole
  // starts 0x100 bytes on.
  ExpectWindowsAndHoles(shown, {{"the interrupt vectors", 0, 0},
                                {"the bus", 0xA0000, kWindow},
                                {"the end of the Video ROM", 0xC9900, 0},
                                {"after the Video ROM", 0xC9A00, 0x600},
                                {"after an Adapter ROM", 0xCAE00, 0x200},
                                {"after the other", 0xCB600, 0x4A00},
                                {"the device", 0xDE000, 0x1000},
                                {"the System ROM", 0xF0000, 0},
                                {"RAM", kMb, 0}});
}

TEST_F(DevMemSourceTest, TheRamAbove4GbIsReadWhereIomemShowsItTheGapBelowItReadsFFUnread) {
  constexpr uint64_t kRamEnd = 0x240000000;
  // Size 0 leaves contents_ empty. The file is extended to 9 GB separately, because StandIn would
  // otherwise build a vector of that size.
  const std::string path = StandIn(0);
  ASSERT_EQ(truncate(path.c_str(), off_t(kRamEnd)), 0);  // sparse: reads 0 where unwritten
  const std::vector<BYTE> low = Pattern(0x1000, 4), high = Pattern(0x1000, 5);
  int fd = open(path.c_str(), O_WRONLY);
  // One patterned block at each end of the RAM above 4 GB, so an offset cut to 32 bits would show
  // other bytes.
  ASSERT_EQ(pwrite(fd, low.data(), low.size(), off_t(kFourGb)), ssize_t(low.size()));
  ASSERT_EQ(pwrite(fd, high.data(), high.size(), off_t(kRamEnd - 0x1000)), ssize_t(high.size()));
  close(fd);
  const HostMemory memory = kestrin::HostMemoryOf(
      "00001000-0009fbff : System RAM\n"
      "00100000-bffdffff : System RAM\n"
      "bffe0000-bfffffff : Reserved\n"
      "fec00000-fec003ff : IOAPIC 0\n"
      "100000000-23fffffff : System RAM\n");
  g_asked.clear();
  InstallOver(RecordedMap, memory);
  // The same rule as for the RAM below 4 GB; a request that ran through the gap before 4 GB would
  // fail it.
  for (const RamRange& asked : g_asked) {
    bool allowed = asked.end <= kMb;
    for (const RamRange& range : memory.ram) {
      allowed = allowed || (asked.begin >= range.begin && asked.end <= range.end);
    }
    EXPECT_TRUE(allowed) << std::hex << asked.begin << "-" << asked.end;
  }
  ULONGLONG last = 0;
  FARPTR unused = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress64, &last, &unused), NO_ERROR);
  // The RAM's end is already a multiple of 16 MB, so rounding leaves 0x23FFFFFFF.
  EXPECT_EQ(last, kRamEnd - 1);
  std::vector<BYTE> top(kWindow, 0xFF);
  // The window starts 0x1000 bytes before the RAM's end: the pattern comes first, and the rest
  // lies past the RAM and stays 0xFF.
  std::copy(high.begin(), high.end(), top.begin());
  EXPECT_EQ(device_.ReadAt64(kFourGb, 0x1000), low);
  EXPECT_EQ(device_.ReadAt64(kRamEnd - 0x1000, kWindow), top);
  EXPECT_EQ(device_.ReadAt64(0xFEC00000, kWindow), std::vector<BYTE>(kWindow, 0xFF));
  // The gap's length brings it exactly to 4 GB: 0xBFFE0000 + 0x40020000 = 0x100000000. The
  // subtraction from 0 is unsigned and wraps, giving the distance to the top of the 64-bit space.
  kestrin_test::ExpectSpans(device_, {{"RAM above 4 GB", kFourGb + 0x10, 0, 0xFF},
                                      {"the gap below 4 GB", 0xBFFE0000, 0x40020000, 0xFF},
                                      {"past the RAM", kRamEnd, 0 - kRamEnd, 0xFF}});
}

TEST_F(DevMemSourceTest, RamThatTheKernelRefusesWholeIsNotTriedPageByPage) {
  StandIn(4 * kMb);
  g_asked.clear();
  InstallOver(StrictMap, WholeFirstMbAnd({{kMb, 3 * kMb}}));
  // With a 64 KB window this is 1 + 32 = 33 requests. Trying the pages too would add 512 more at 4
  // KB each.
  EXPECT_EQ(g_asked.size(), 1 + 2 * kMb / kWindow) << "the range, then each block";
  // The pages count as refused although none was asked for by itself.
  EXPECT_EQ(refused_pages_, 2 * kMb / kestrin::PageBytes());
  EXPECT_EQ(device_.ReadAt(kMb, kWindow), std::vector<BYTE>(kWindow, 0xFF));
  EXPECT_EQ(device_.ReadAt(0, kWindow), kestrin_test::Expected(contents_, 0, kWindow))
      << "the first MB";
}

// The end is rounded up to a multiple of 16 MB, with 16 MB as the least, and the last address is
// one below that: 0xBFFE0000 gives 0xBFFFFFFF. The 3 GB row lists its highest range first, so
// taking the end of the last range would fail.
TEST_F(DevMemSourceTest, TheLastAddressIsTheEndOfTheHighestRamRounded) {
  struct Row {
    const char* name;
    std::vector<RamRange> ram;
    uint64_t last;
  } rows[] = {
      {"no RAM known", {}, 0xFFFFFF},
      {"below 16 MB", {{0x1000, 0x9FC00}, {kMb, 15 * kMb}}, 0xFFFFFF},
      {"a PC of 3 GB", {{kMb, 0xBFFE0000}, {0x1000, 0x9FC00}}, 0xBFFFFFFF},
      {"to 4 GB", {{kMb, 0x80000000}, {0xC0000000, kFourGb}}, 0xFFFFFFFF},
      {"a PC of 8 GB", {{kMb, 0xBFFE0000}, {kFourGb, 0x240000000}}, 0x23FFFFFFF},
  };
  StandIn(0);  // mapped past its end: nothing is read
  for (const Row& row : rows) {
    // The source is asked directly and never installed, so the rows need no fresh platform.
    std::unique_ptr<DevMemSource> source =
        OverStandIn(kestrin::MapShared, WholeFirstMbAnd(row.ram));
    ASSERT_NE(source, nullptr) << row.name;
    EXPECT_EQ(source->LastAddress(), row.last) << row.name;
  }
}

// Without the right to read the device, the line says what is missing.
TEST_F(DevMemSourceTest, WithoutTheRightToOpenItTheLineSaysSo) {
  std::string path = StandIn(0x1000);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // This runs in a child process, so the change of user does not reach the other tests. Exit code
  // 3 means that root could not be given up, and fails the test as an open that succeeds does.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(3);
        std::string why;
        bool opened = DevMemSource::Open(path.c_str(), {}, &why) != nullptr;
        std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(opened ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "KESTRIN: cannot open .*/mem: Permission denied \\(reading the host's memory needs root\\)");
}

TEST_F(DevMemSourceTest, APathThatIsNotACharacterDeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  // The FIFO has no writer, so an open that waited for one would hang here instead of returning
  // the line.
  for (const std::string& path : {StandIn(0x1000), dir_.Path("fifo"), dir_.Path("")}) {
    std::string why;
    EXPECT_EQ(DevMemSource::Open(path.c_str(), {}, &why), nullptr) << path;
    EXPECT_EQ(why, "KESTRIN: " + path + " is not a character device") << path;
  }
}

// The host's own /dev/mem: installed where it can be opened, otherwise one line says why.
TEST_F(DevMemSourceTest, TheHostsDevMemInstallsOrSaysWhy) {
  std::string why;
  errno = 0;
  bool installed = kestrin::Install("devmem", &why);
  if (!installed) {
    // Searching backwards from position 0 can match at the start alone, so this checks the prefix
    // and leaves the host's own reason open.
    EXPECT_EQ(why.rfind("KESTRIN: cannot open /dev/mem: ", 0), 0u) << why;
    EXPECT_NE(device_.Open(), NO_ERROR);
    return;
  }
  ASSERT_EQ(device_.Open(), NO_ERROR);
  ULONGLONG last = 0;
  FARPTR unused = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress64, &last, &unused), NO_ERROR);
  // Stays 0 when iomem shows no RAM, as it does to a process that sees zero addresses. The source
  // read the same list, so both sides still agree.
  uint64_t ram_end = 0;
  for (const RamRange& range : kestrin::ReadHostMemory(kestrin::kIomemPath).ram) {
    ram_end = std::max(ram_end, range.end);
  }
  EXPECT_EQ(last, kestrin::LastAddress(ram_end));
  ULONG address = 0;
  FARPTR ptr = 0;
  // Holds on any host where the device opens: this source finds no descriptor tables, whatever the
  // memory contains.
  EXPECT_EQ(device_.Request(kestrin::kFnMapGdt, &address, &ptr), ERROR_BAD_COMMAND);
}

}  // namespace
