// The simulated PC through the driver: its fixed contents, its descriptor tables, and the
// bytes that move with the platform clock.
#include "kestrin/simulated_pc.h"

#include <gtest/gtest.h>
#include <os2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrin/kestrin.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using kestrin::SimulatedPc;
using kestrin_test::Device;

// Installs the driver over its "sim" source and reads the simulated machine back through device
// requests, checking it against known contents. SetUp starts the platform on a virtual clock, then
// installs and opens the driver; the tests then read physical addresses, or ask for a descriptor
// table and follow the pointer they get. Tests that need time to pass call AdvanceTo, which moves
// the clock and then updates the devices. The last test leaves the driver out and compares
// SimulatedPc objects directly.
class SimulatedPcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2::PlatformStart(&clock_, nullptr);
    std::string why;
    // A fatal failure in SetUp keeps the test's body from running, but TearDown still runs and
    // stops the platform.
    ASSERT_TRUE(kestrin::Install("sim", &why)) << why;
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  void TearDown() override { os2::PlatformStop(); }
  // Lets virtual time run to t_ms and the driver follow it, as the platform does.
  void AdvanceTo(uint64_t t_ms) {
    // The time is absolute, not a step. The clock moves first because the update is handed NowMs;
    // the other way round, the driver would be updated to the old time.
    clock_.AdvanceTo(t_ms);
    os2::DevUpdateAll(clock_.NowMs());
  }
  // n bytes at a physical address.
  std::vector<BYTE> Read(ULONG address, size_t n) { return device_.ReadAt(address, n); }
  // Asks for a descriptor table, expects it at address, and reads n bytes of it.
  std::vector<BYTE> ReadTable(USHORT function, ULONG address, size_t n) {
    // The table's address comes back in found and a far pointer to it in ptr. Reading through that
    // pointer checks the mapping as well as the reported address.
    ULONG found = 0;
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(function, &found, &ptr), NO_ERROR);
    EXPECT_EQ(found, address);
    return Device::Read(ptr, n);
  }
  ULONG ReadDword(ULONG address) {
    std::vector<BYTE> b = Read(address, 4);
    // Low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened before its shift,
    // since 0x80 or more shifted by 24 would land in an int's sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<ULONG>(b[3]) << 24;
  }
  // The characters of one row of the colour text screen.
  std::string ScreenRow(int row) {
    // A row is 80 cells of two bytes, the character and then its attribute, so the characters are
    // the even bytes. Row 24 starts at 0xB8000 + 3840 = 0xB8F00.
    std::vector<BYTE> cells = Read(0xB8000 + row * 160, 160);
    std::string text;
    for (size_t i = 0; i < cells.size(); i += 2) text += static_cast<char>(cells[i]);
    return text;
  }

  // The platform is handed a pointer to this clock, so it has to outlive the platform; as a member
  // it lasts until after TearDown.
  os2::VirtualClock clock_;
  Device device_;
};

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

std::vector<BYTE> Text(const char* text) {
  // The terminating zero is left out, so the ROM's text may run on after the part that is
  // compared.
  return std::vector<BYTE>(text, text + std::strlen(text));
}

TEST_F(SimulatedPcTest, FixedContentsAreWhereAnAtClassMachineHasThem) {
  // Words lie low byte first, and a far address has its offset before its segment: A5 FE 00 F0 is
  // F000:FEA5. Vector n is at n * 4, so the timer's, 8, is at 0x20. The memory size 80 02 is
  // 0x280, or 640.
  struct Row {
    const char* name;
    ULONG address;
    std::vector<BYTE> bytes;
  } rows[] = {
      {"timer interrupt vector F000:FEA5", 0x08 * 4, Bytes({0xA5, 0xFE, 0x00, 0xF0})},
      {"video interrupt vector into the video ROM", 0x10 * 4, Bytes({0x00, 0x02, 0x00, 0xC0})},
      {"COM1 port", 0x400, Bytes({0xF8, 0x03})},
      {"640 KB of base memory", 0x413, Bytes({0x80, 0x02})},
      {"video mode 3, 80 columns", 0x449, Bytes({0x03, 0x50, 0x00})},
      {"boot sector signature", 0x7DFE, Bytes({0x55, 0xAA})},
      {"video ROM signature", 0xC0000, Bytes({0x55, 0xAA, 0x40})},
      {"reset jump to F000:E05B", 0xFFFF0, Bytes({0xEA, 0x5B, 0xE0, 0x00, 0xF0})},
      {"model byte", 0xFFFFE, Bytes({0xFC})},
      {"copyright text", 0xFE000, Text("Quandrel AT BIOS 1.00  Copyright (C)")},
      {"top of the 16 MB space: the reset jump again", 0xFFFFF0, Bytes({0xEA, 0x5B, 0xE0})},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Read(row.address, row.bytes.size()), row.bytes) << row.name;
  }
}

TEST_F(SimulatedPcTest, TheRomDateIsMonthDayYear) {
  std::vector<BYTE> date = Read(0xFFFF5, 8);
  std::string text(date.begin(), date.end());
  unsigned month = 0, day = 0, year = 0;
  char tail = 0;
  // The final %c has to find nothing: a result of 3 means the text ended with the year, and 4
  // would mean something followed it. Since %2u also accepts a single digit, the slashes' places
  // are checked separately below.
  ASSERT_EQ(std::sscanf(text.c_str(), "%2u/%2u/%2u%c", &month, &day, &year, &tail), 3) << text;
  EXPECT_EQ(text[2], '/');
  EXPECT_EQ(text[5], '/');
  EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << text;
}

TEST_F(SimulatedPcTest, RomsAddUpToZeroAndTheRomIsAliasedAtTheTop) {
  std::vector<BYTE> rom = Read(0xF0000, 0x10000);
  EXPECT_EQ(Read(0xFF0000, 0x10000), rom);
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  } rows[] = {{"ROM BIOS", rom}, {"video ROM", Read(0xC0000, 0x8000)}};
  // PC ROMs carry a checksum that makes their bytes add up to 0 modulo 256. The video ROM's third
  // byte, 0x40, gives its length in 512-byte blocks, which is the 0x8000 bytes summed here.
  for (const Row& row : rows) {
    unsigned sum = 0;
    for (BYTE b : row.bytes) sum += b;
    EXPECT_EQ(sum % 256, 0u) << row.name;
  }
}

TEST_F(SimulatedPcTest, WhereNothingIsInstalledEveryByteReadsFF) {
  struct Row {
    ULONG address, length;
  };
  // The first two ranges are the gaps around the video memory and ROMs: 0xA0000 up to the text
  // screen at 0xB8000, and 0xC8000 up to the ROM BIOS at 0xF0000. Lengths are multiples of the
  // 0x8000 read at a time.
  const Row unpopulated[] = {{0xA0000, 0x18000},   {0xC8000, 0x28000},  {0x400000, 0x10000},
                             {0x800000, 0x10000},  {0xFE0000, 0x10000}, {0x1000000, 0x10000},
                             {0xFFFF0000, 0x10000}};
  for (const Row& row : unpopulated) {
    // Counted in 64 bits because the last range ends at 0x100000000; in 32 bits that end would
    // wrap to 0 and the range would not be read at all.
    for (uint64_t a = row.address; a < uint64_t{row.address} + row.length; a += 0x8000) {
      ULONG address = static_cast<ULONG>(a);
      EXPECT_EQ(Read(address, 0x8000), std::vector<BYTE>(0x8000, 0xFF)) << std::hex << a;
    }
  }
  // Installed but unused memory reads 0, which tells it from the 0xFF of empty address space. The
  // last of these blocks ends at 0x400000, where the unpopulated range begins.
  const ULONG empty_ram[] = {0x600, 0x9FF00, 0x3FFF00};
  for (ULONG address : empty_ram) {
    EXPECT_EQ(Read(address, 0x100), std::vector<BYTE>(0x100, 0)) << std::hex << address;
  }
}

TEST_F(SimulatedPcTest, NoVendorNameAppearsAnywhere) {
  const char* names[] = {"IBM", "Phoenix", "PHOENIX", "Award",     "AWARD", "American Megatrends",
                         "AMI", "Compaq",  "COMPAQ",  "Microsoft", "Intel", "Quadtel"};
  // The chunks are joined before the search so that a name lying across a 64 KB boundary is found
  // too. The first chunk is address 0, so an offset in the joined bytes is a physical address.
  std::vector<BYTE> all;
  for (ULONG a = 0; a < SimulatedPc::kAddressSpace; a += 0x10000) {
    std::vector<BYTE> chunk = Read(a, 0x10000);
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  for (const char* name : names) {
    auto found = std::search(all.begin(), all.end(), name, name + std::strlen(name));
    EXPECT_EQ(found, all.end()) << name << " at " << std::hex << (found - all.begin());
  }
}

// A 286 descriptor read from 8 bytes.
struct Descriptor {
  USHORT limit, base_low;
  BYTE base_high, access;
  USHORT reserved;
  // The base has 24 bits in two pieces: base_low 0x8000 with base_high 0x01 is 0x18000.
  ULONG base() const { return base_low | static_cast<ULONG>(base_high) << 16; }
  bool present() const { return access & 0x80; }
  // This bit tells code and data segments from system descriptors and gates, and so decides how
  // type() is to be read.
  bool segment() const { return access & 0x10; }
  BYTE type() const { return access & 0x0F; }
};

Descriptor DescriptorAt(const std::vector<BYTE>& table, size_t index) {
  // The index is not checked against the table, so callers make sure of the table's size first.
  const BYTE* d = table.data() + index * 8;
  return Descriptor{static_cast<USHORT>(d[0] | d[1] << 8), static_cast<USHORT>(d[2] | d[3] << 8),
                    d[4], d[5], static_cast<USHORT>(d[6] | d[7] << 8)};
}

TEST_F(SimulatedPcTest, TheGdtRequestFindsWellFormedDescriptors) {
  std::vector<BYTE> gdt = ReadTable(kestrin::kFnMapGdt, SimulatedPc::kGdtAddress, 0x100);
  // Fatal, because the entries below are picked out of these bytes by index. 0x100 bytes are 32
  // entries of 8.
  ASSERT_EQ(gdt.size(), 0x100u);
  // Entry 0 is the processor's null descriptor and has to be all zeros, so the loop starts at 1.
  EXPECT_EQ(std::vector<BYTE>(gdt.begin(), gdt.begin() + 8), std::vector<BYTE>(8, 0));
  int present = 0;
  for (size_t i = 1; i < 32; ++i) {
    Descriptor d = DescriptorAt(gdt, i);
    if (!d.present()) continue;
    ++present;
    EXPECT_EQ(d.reserved, 0) << "entry " << i;
    if (d.segment()) {
      // Code or data: its first and last bytes lie in installed memory.
      EXPECT_NE(Read(d.base(), 1), std::vector<BYTE>{0xFF}) << "entry " << i;
      // A limit is the last valid offset, not a size, so base plus limit is the segment's last
      // byte; it has to lie below the 4 MB where installed memory ends.
      EXPECT_LT(d.base() + d.limit, 0x400000u) << "entry " << i;
    } else {
      const BYTE system_types[] = {0x1, 0x2, 0x3, 0x4};  // TSS, LDT, busy TSS, call gate
      EXPECT_NE(std::find(std::begin(system_types), std::end(system_types), d.type()),
                std::end(system_types))
          << "entry " << i;
    }
  }
  // Entries that are not present are skipped above, so without a minimum an empty table would
  // pass.
  EXPECT_GE(present, 10);
  // Entry 1 describes the GDT itself as a segment; its limit 0xFF is the last offset of 0x100
  // bytes.
  Descriptor self = DescriptorAt(gdt, 1);
  EXPECT_EQ(self.base(), SimulatedPc::kGdtAddress);
  EXPECT_EQ(self.limit, 0xFF);
}

TEST_F(SimulatedPcTest, TheIdtRequestFindsGatesIntoTheKernel) {
  std::vector<BYTE> idt = ReadTable(kestrin::kFnMapIdt, SimulatedPc::kIdtAddress, 0x800);
  std::vector<BYTE> gdt = Read(SimulatedPc::kGdtAddress, 0x100);
  ASSERT_EQ(idt.size(), 0x800u);
  for (size_t v = 0; v < 256; ++v) {
    // A gate has its target offset where a descriptor has its limit, and its target
    // selector where a descriptor has the low word of its base.
    Descriptor gate = DescriptorAt(idt, v);
    USHORT selector = gate.base_low;
    // The low three bits of a selector are its privilege level and table bit, so the shift leaves
    // the index: 0x50 becomes entry 10.
    Descriptor target = DescriptorAt(gdt, selector >> 3);
    EXPECT_TRUE(gate.present()) << "vector " << v;
    EXPECT_EQ(gate.reserved, 0) << "vector " << v;
    if (gate.type() == 0x5) {  // task gate: a TSS
      EXPECT_EQ(target.type(), 0x1) << "vector " << v;
    } else {
      // 6 is an interrupt gate and 7 a trap gate. For these the offset counts, so it must fall
      // within the target segment's limit; a task gate's offset is not used.
      EXPECT_TRUE(gate.type() == 0x6 || gate.type() == 0x7) << "vector " << v;
      EXPECT_EQ(target.access, 0x9A) << "vector " << v;  // present kernel code
      EXPECT_LE(gate.limit, target.limit) << "vector " << v;
    }
  }
}

TEST_F(SimulatedPcTest, TheTssAndLdtRequestsFindTheRunningTasksSegments) {
  // The GDT's descriptors that TR (0x50) and LDTR (0x48) hold, and the TSS's LDT field.
  const std::vector<BYTE> gdt = Read(SimulatedPc::kGdtAddress, 0x100);
  const Descriptor tss = DescriptorAt(gdt, 0x50 / 8);
  const Descriptor ldt = DescriptorAt(gdt, 0x48 / 8);
  kestrin_test::CpuDevice cpus;
  ASSERT_EQ(cpus.Open(), NO_ERROR);
  // Both address spaces must give the same addresses, so the descriptors' bases serve as the
  // expected values in both rounds. SetSpace comes before the requests of its round.
  for (bool linear : {false, true}) {
    SCOPED_TRACE(linear ? "linear" : "physical");
    kestrin::SPACEINFO space;
    ASSERT_EQ(cpus.SetSpace(0, linear, &space), NO_ERROR);
    for (auto [function, descriptor] :
         {std::pair{kestrin::kFnMapTss64, tss}, {kestrin::kFnMapLdt64, ldt}}) {
      ULONGLONG address = 0;
      FARPTR ptr = 0;
      EXPECT_EQ(cpus.Request(function, &address, &ptr), NO_ERROR) << function;
      EXPECT_EQ(address, descriptor.base()) << function;
      // The mapped window is compared with the same bytes read by physical address through the
      // fixture's own device.
      EXPECT_EQ(Device::Read(ptr, 0x40), Read(descriptor.base(), 0x40)) << function;
      EXPECT_EQ(cpus.Unmap64(address, ptr), NO_ERROR) << function;
    }
  }
  // The limit is the last offset, hence the + 1. A 286 TSS keeps its task's LDT selector in the
  // word at 0x2A.
  const std::vector<BYTE> task = Read(tss.base(), tss.limit + 1);
  EXPECT_EQ(task[0x2A] | task[0x2B] << 8, 0x48) << "the running task's LDT is LDTR's";
}

TEST_F(SimulatedPcTest, TheTimerTickCountAdvancesAt18Point2PerSecond) {
  ULONG start = ReadDword(0x46C);
  const uint64_t times_ms[] = {0, 54, 55, 1000, 10000, 60000, 3600000};
  for (uint64_t t : times_ms) {
    AdvanceTo(t);
    // The PC's timer runs at 1193182 Hz and ticks once in 65536 counts, about 18.2065 times a
    // second: 0.98 ticks after 54 ms, 1.001 after 55 and 65543.4 after an hour. The count is
    // whole, hence the tolerance of one.
    double expected = t * 1193182.0 / 65536.0 / 1000.0;
    double got = ReadDword(0x46C) - start;
    EXPECT_NEAR(got, expected, 1.0) << t << " ms";
  }
}

TEST_F(SimulatedPcTest, TheTickCountRollsOverAtMidnight) {
  EXPECT_EQ(Read(0x470, 1), std::vector<BYTE>{0});
  // The simulated day starts at 09:30:00, so 14 h 30 min reach midnight and 10 s more give about
  // 182 ticks. The byte at 0x470 is the BIOS's midnight flag.
  AdvanceTo(14 * 3600 * 1000 + 30 * 60 * 1000 + 10000);  // 00:00:10 the next day
  EXPECT_NEAR(ReadDword(0x46C), 182, 1);
  EXPECT_EQ(Read(0x470, 1), std::vector<BYTE>{1});
}

TEST_F(SimulatedPcTest, TheScreenShowsARunningClockInColour) {
  EXPECT_NE(ScreenRow(0).find("09:30:00"), std::string::npos) << ScreenRow(0);
  AdvanceTo(61000);
  EXPECT_NE(ScreenRow(0).find("09:31:01"), std::string::npos) << ScreenRow(0);
  EXPECT_NE(ScreenRow(24).find("Up 00:01:01"), std::string::npos) << ScreenRow(24);
  std::vector<BYTE> screen = Read(0xB8000, 4000);
  std::vector<BYTE> attributes;
  for (size_t i = 1; i < screen.size(); i += 2) attributes.push_back(screen[i]);
  std::sort(attributes.begin(), attributes.end());
  // unique drops only neighbouring duplicates, so the sort has to come first. What is left is one
  // entry per attribute in use.
  attributes.erase(std::unique(attributes.begin(), attributes.end()), attributes.end());
  EXPECT_GE(attributes.size(), 3u) << "a colour screen uses several attributes";
  // Attribute 0 is black on black, which would hide its character.
  EXPECT_EQ(std::count(attributes.begin(), attributes.end(), 0), 0);
}

TEST(SimulatedPc, ContentsDependOnTheTimeAlone) {
  SimulatedPc direct;
  SimulatedPc stepped;
  direct.Update(123456, {});
  // One object jumps to the time and the other gets there in steps; equal memory shows that the
  // path taken leaves no trace.
  for (uint64_t t : {1000, 50000, 99999, 123456}) stepped.Update(t, {});
  EXPECT_EQ(std::memcmp(direct.View().base, stepped.View().base, SimulatedPc::kAddressSpace), 0);
  SimulatedPc later;
  // A single millisecond more has to change something, so the equality above cannot come from
  // contents that stand still.
  later.Update(123457, {});
  EXPECT_NE(std::memcmp(direct.View().base, later.View().base, SimulatedPc::kAddressSpace), 0);
}

}  // namespace
