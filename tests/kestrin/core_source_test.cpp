// A saved machine's core file as the driver's source: its segments as the space (holes,
// zeros past a segment's file bytes, the earlier of overlapping segments, segments above
// 4 GB through the 64-bit requests and the runs they do not store), its last address, a
// file cut short after it was opened (also where the host cannot patch it or map it
// again), allocations the host refuses (in a child process whose address space is
// limited), the descriptor tables through its page tables (above 4 GB too, refused by the
// 32-bit requests), and each file that core: refuses.
#include "kestrin/core_source.h"

#include <gtest/gtest.h>
#include <os2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>

#include "elf_core_builder.h"
#include "kestrin/kestrin.h"
#include "kestrin/pages.h"
#include "kestrin/region_guard.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"

namespace {

using namespace kestrin_test;

constexpr uint64_t kFourGb = uint64_t{1} << 32;

// What n bytes from address read in the space of layout's segments, byte by byte: the
// first segment in program-header order that holds the address gives its file byte or
// 0; no segment gives 0xFF. Through a 32-bit mapping (narrow) addresses go on at 0 past
// 0xFFFFFFFF.
std::vector<BYTE> Expected(const CoreLayout& layout, uint64_t address, size_t n,
                           bool narrow = true) {
  std::vector<BYTE> out(n, 0xFF);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = narrow ? (address + i) % kFourGb : address + i;
    for (const Part& part : layout.parts) {
      if (part.type != PT_LOAD || at < part.paddr || at - part.paddr >= part.memsz) continue;
      out[i] = at - part.paddr < part.bytes.size() ? part.bytes[at - part.paddr] : 0;
      break;
    }
  }
  return out;
}

class CoreSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }
  // Writes the core of layout; its path.
  std::string Write(const CoreLayout& layout) { return dir_.Write("core", Build(layout).file); }
  // Writes head as the start of a sparse file of size bytes; its path.
  std::string WriteSparse(const std::vector<BYTE>& head, uint64_t size) {
    std::string path = dir_.Write("core", head);
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
    return path;
  }
  // Installs the driver with core: on the file at path and opens it.
  void Install(const std::string& path) {
    std::string why;
    ASSERT_TRUE(kestrin::Install(("core:" + path).c_str(), &why)) << why;
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  void Update() { os2::DevUpdateAll(clock_.NowMs()); }

  os2::VirtualClock clock_;
  TempDir dir_;
  Device device_;
};

// Segments at offsets that are not whole pages: file bytes then zeros, a hole, a segment
// that wins over a later one it overlaps, zeros alone, and the top of 4 GB.
CoreLayout Machine(bool elf64, bool extended_count) {
  CoreLayout layout{elf64, elf64 ? uint16_t{EM_X86_64} : uint16_t{EM_386}, ET_CORE, extended_count};
  layout.parts = {{PT_NOTE, 0, 0, Joined({PrStatus()})},
                {PT_LOAD, 0x1000, 0x30000, Pattern(0x20000, 1)},
                {PT_LOAD, 0x48000, 0x10000, Pattern(0x10000, 2)},
                {PT_LOAD, 0x40000, 0x20000, Pattern(0x20000, 3)},
                {PT_LOAD, 0x100000, 0x100000, {}},
                {PT_LOAD, 0xFFFF0000, 0x10000, Pattern(0x10000, 4)}};
  return layout;
}

TEST_F(CoreSourceTest, AddressesReadAsTheSegmentsSayInEitherClass) {
  struct Row {
    const char* name;
    bool elf64;
    bool extended_count;
  } rows[] = {{"ELF64", true, false},
              {"ELF32", false, false},
              {"ELF64, PN_XNUM", true, true},
              {"ELF32, PN_XNUM", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CoreLayout layout = Machine(row.elf64, row.extended_count);
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
    Install(Write(layout));
    for (ULONG address : {0x0u, 0x1000u, 0x2345u, 0x20F00u, 0x30F00u, 0x3FF00u, 0x47F00u, 0x57F00u,
                          0x80000u, 0x100000u, 0x1FFF00u, 0xFFFF0000u, 0xFFFFFF00u}) {
      EXPECT_EQ(device_.ReadAt(address, kWindow), Expected(layout, address, kWindow))
          << std::hex << address;
    }
  }
}

TEST_F(CoreSourceTest, EachMappingTellsWhereTheDumpHoldsNothing) {
  Install(Write(Machine(true, false)));
  struct Row {
    const char* name;
    ULONG address;
    USHORT offset;
    ULONG unheld;
  } rows[] = {
      {"file bytes", 0x1000, 0, 0},
      {"zeros", 0x30000, 0, 0},
      {"after the zeros", 0x30000, 0x1000, 0xF000},
      {"before the first segment", 0, 0, 0x1000},
      {"wholly in a hole", 0x80000, 0x10, kWindow - 0x10},
      {"up to the top segment", 0xFFFE8000, 0, 0x8000},
      {"past the top, at 0", 0xFFFFFF00, 0x100, 0x1000},
  };
  for (const Row& row : rows) {
    FARPTR ptr = device_.Map(row.address);
    EXPECT_EQ(UnheldRun(MAKEP(SELECTOROF(ptr), row.offset), kWindow), row.unheld) << row.name;
    EXPECT_EQ(device_.Unmap(row.address, ptr), NO_ERROR) << row.name;
  }
}

TEST_F(CoreSourceTest, SegmentsAbove4GbReadThroughTheWideRequestsAndTheirZerosAreNotStored) {
  constexpr uint64_t kZerosAt = 0x300001000, kEnd = 0x340000000;
  CoreLayout layout;
  layout.parts = {{PT_LOAD, 0x1000, 0x1000, Pattern(0x1000, 1)},
                  {PT_LOAD, kFourGb - 0x800, 0x1000, Pattern(0x1000, 2)},
                  {PT_LOAD, kZerosAt - 0x1000, kEnd - kZerosAt + 0x1000, Pattern(0x1000, 3)}};
  Install(Write(layout));
  ULONGLONG last = 0;
  FARPTR unused = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress64, &last, &unused), NO_ERROR);
  EXPECT_EQ(last, 0x33FFFFFFFu);
  for (ULONGLONG address :
       {ULONGLONG{0xFFFFFF00}, kFourGb, kZerosAt - 0x100, kZerosAt, kEnd - 0x100}) {
    EXPECT_EQ(device_.ReadAt64(address, kWindow), Expected(layout, address, kWindow, false))
        << std::hex << address;
  }
  ExpectSpans(device_,
              {
                  {"file bytes", kZerosAt - 0x10, 0, 0xFF},
                  {"the zeros past them", kZerosAt + 0x10, kEnd - kZerosAt - 0x10, 0x00},
                  {"the hole up to the next segment", 0x2000, kFourGb - 0x800 - 0x2000, 0xFF},
                  {"the hole past the last one to the top", kEnd, 0 - kEnd, 0xFF},
              });
}

TEST_F(CoreSourceTest, TheLastAddressIsTheHighestSegmentEndRounded) {
  constexpr uint64_t kMb = 0x100000;
  struct Row {
    const char* name;
    std::vector<Part> loads;
    uint64_t last;
  } rows[] = {
      {"no segments", {}, 0xFFFFFF},
      {"1 MB", {{PT_LOAD, 0, kMb, {}}}, 0xFFFFFF},
      {"16 MB", {{PT_LOAD, 0, 16 * kMb, {}}}, 0xFFFFFF},
      {"16 MB and a byte", {{PT_LOAD, 0, 16 * kMb + 1, {}}}, 0x10FFFFF},
      {"the highest, not the last",
       {{PT_LOAD, 99 * kMb, kMb, {}}, {PT_LOAD, 0, kMb, {}}},
       0x63FFFFF},
      {"to 4 GB", {{PT_LOAD, 0, kFourGb, {}}}, 0xFFFFFFFF},
      {"across 4 GB", {{PT_LOAD, kFourGb - kMb, 2 * kMb, {}}}, 0x1000FFFFF},
      {"above 4 GB only", {{PT_LOAD, 2 * kFourGb, kMb, {}}}, 0x2000FFFFF},
      {"past 2^52", {{PT_LOAD, uint64_t{1} << 52, kMb, {}}}, 0xFFFFFFFFFFFFF},
  };
  for (const Row& row : rows) {
    CoreLayout layout;
    layout.parts = row.loads;
    std::string why;
    std::unique_ptr<kestrin::CoreSource> source = kestrin::CoreSource::Open(Write(layout), &why);
    ASSERT_NE(source, nullptr) << row.name << ": " << why;
    EXPECT_EQ(source->LastAddress(), row.last) << row.name;
  }
}

TEST_F(CoreSourceTest, BytesThatATruncationTookAwayReadFFAndTheTablesFail) {
  CoreLayout layout = Machine(true, false);
  // Paging on, with the page directory in the segment at 0x48000.
  layout.parts[0].bytes =
      Note("QEMU", 0, QemuState({0xC0001000, 0x7F, 0xC0002000, 0x7FF, 0x80000011, 0x50000, 0}));
  Built built = Build(layout);
  std::string path = dir_.Write("core", built.file);
  Install(path);
  FARPTR whole = device_.Map(0x1000);    // the bytes of one segment
  FARPTR copied = device_.Map(0x3FF00);  // a window across a hole's edge
  ASSERT_EQ(Device::Read(whole, kWindow), Expected(layout, 0x1000, kWindow));
  // Cut at a page of the file inside the first segment: the bytes from there on are gone.
  const uint64_t cut = kestrin::PageUp(built.offsets[1] + 0x100);
  ASSERT_EQ(truncate(path.c_str(), off_t(cut)), 0);
  Update();
  std::vector<BYTE> expected = Expected(layout, 0x1000, kWindow);
  std::fill(expected.begin() + static_cast<ptrdiff_t>(cut - built.offsets[1]), expected.end(),
            0xFF);
  EXPECT_EQ(Device::Read(whole, kWindow), expected);
  EXPECT_EQ(Device::Read(copied, kWindow), std::vector<BYTE>(kWindow, 0xFF));
  ULONG address = 0x1230;
  FARPTR ptr = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnMapGdt, &address, &ptr), ERROR_BAD_COMMAND);
  EXPECT_EQ(address, 0x1230u);
}

TEST_F(CoreSourceTest, APatchTheHostCannotMakeLeavesTheDumpReadingFFUntilItIsMappedAgain) {
  CoreLayout layout = Machine(true, false);
  Built built = Build(layout);
  std::string path = dir_.Write("core", built.file);
  Install(path);
  FARPTR whole = device_.Map(0x1000);  // the bytes of one segment
  const uint64_t cut = kestrin::PageUp(built.offsets[1] + 0x100);
  std::vector<BYTE> expected = Expected(layout, 0x1000, kWindow);
  std::fill(expected.begin() + static_cast<ptrdiff_t>(cut - built.offsets[1]), expected.end(),
            0xFF);
  ASSERT_EQ(truncate(path.c_str(), off_t(cut)), 0);
  kestrin::RefuseOnwardPatches(true);
  EXPECT_EQ(Device::Read(whole, kWindow), expected) << "read through the mapping as it faults";
  kestrin::RefuseOnwardPatches(false);
  EXPECT_EQ(device_.ReadAt(0x1000, kWindow), std::vector<BYTE>(kWindow, 0xFF))
      << "a new mapping before the update";
  Update();
  EXPECT_EQ(device_.ReadAt(0x1000, kWindow), expected) << "a new mapping after it";
  EXPECT_EQ(Device::Read(whole, kWindow), expected) << "the live mapping after it";
}

// The process's address space in bytes, VmSize of /proc/self/status.
uint64_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) << 10;
  }
  return 0;
}

// Limits the process's address space to what it has now and headroom bytes more.
void LimitAddressSpace(uint64_t headroom) {
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = AddressSpaceBytes() + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// AddressSanitizer reserves its shadow memory beyond any limit of the address space, so a
// test of one runs in a build without it.
#ifdef __SANITIZE_ADDRESS__
#define SKIP_WHERE_THE_ADDRESS_SPACE_CANNOT_BE_LIMITED() \
  GTEST_SKIP() << "AddressSanitizer ignores the limit of the address space"
#else
#define SKIP_WHERE_THE_ADDRESS_SPACE_CANNOT_BE_LIMITED()
#endif

// An ELF64 core whose e_phnum is PN_XNUM and whose section header 0 counts count program
// headers: the head of its file, which is sparse (its headers are zeros, PT_NULL, unless
// load is given, which every header then is).
std::vector<BYTE> ExtendedCountHead(uint32_t count, const Elf64_Phdr* load = nullptr) {
  CoreLayout layout;
  layout.extended_count = true;
  std::vector<BYTE> head = Build(layout).file;
  Poke<uint32_t>(&head, sizeof(Elf64_Ehdr) + offsetof(Elf64_Shdr, sh_info), count);
  if (load) {
    const size_t table = head.size();
    head.resize(table + uint64_t{count} * sizeof(Elf64_Phdr) + 1, 0x5A);
    for (uint32_t i = 0; i < count; ++i) Poke(&head, table + i * sizeof(Elf64_Phdr), *load);
  }
  return head;
}

TEST_F(CoreSourceTest, AnAllocationTheHostRefusesAtTheOpenIsTheDriversOneLineNeverAnAbort) {
  SKIP_WHERE_THE_ADDRESS_SPACE_CANNOT_BE_LIMITED();
  constexpr uint32_t kNullHeaders = 38347922;  // 2 GB of them
  constexpr uint32_t kLoads = 1000000;
  const uint64_t table = sizeof(Elf64_Ehdr) + sizeof(Elf64_Shdr);
  Elf64_Phdr byte = {};  // one byte at address 0, the file's last
  byte.p_type = PT_LOAD;
  byte.p_offset = table + uint64_t{kLoads} * sizeof(Elf64_Phdr);
  byte.p_filesz = byte.p_memsz = 1;
  struct Row {
    const char* name;
    std::vector<BYTE> head;
    uint64_t size;
    uint64_t headroom;
    bool installed;
  } rows[] = {
      {"38,347,922 null program headers in a sparse 2 GB file", ExtendedCountHead(kNullHeaders),
       table + uint64_t{kNullHeaders} * sizeof(Elf64_Phdr), uint64_t{256} << 20, true},
      {"a million segments, where the host has 16 MB", ExtendedCountHead(kLoads, &byte),
       byte.p_offset + 1, uint64_t{16} << 20, false},
  };
  for (const Row& row : rows) {
    const std::string path = WriteSparse(row.head, row.size);
    const std::string line =
        row.installed ? "installed" : "KESTRIN: core:" + path + ": not enough memory";
    EXPECT_EXIT(
        {
          LimitAddressSpace(row.headroom);
          std::string why;
          const bool installed = kestrin::Install(("core:" + path).c_str(), &why);
          std::fprintf(stderr, "%s\n", installed ? "installed" : why.c_str());
          std::_Exit(installed == row.installed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^" + line + "\n$")
        << row.name;
  }
}

TEST_F(CoreSourceTest, AMappingTheHostHasNoMemoryForIsRefusedWithOneLine) {
  SKIP_WHERE_THE_ADDRESS_SPACE_CANNOT_BE_LIMITED();
  CoreLayout layout = Machine(true, false);
  Install(Write(layout));
  const ULONG across = 0x3FF00;  // a window across a hole's edge, copied into a buffer
  const FARPTR first = device_.Map(across);
  const std::vector<BYTE> expected = Expected(layout, across, kWindow);
  EXPECT_EXIT(
      {
        LimitAddressSpace(uint64_t{8} << 20);
        USHORT rc = NO_ERROR;
        FARPTR ptr = 0;
        for (int i = 0; i < 4096 && rc == NO_ERROR; ++i) {
          ULONG address = across;
          rc = device_.Request(kestrin::kFnMap, &address, &ptr);
        }
        const bool refused = rc == ERROR_GEN_FAILURE && ptr == 0;
        const BYTE* bytes = ResolveFarPtr(first, kWindow);  // read without allocating
        const bool kept = bytes && std::memcmp(bytes, expected.data(), kWindow) == 0;
        std::_Exit(refused && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^KESTRIN: not enough memory for a mapping\n$");
}

TEST_F(CoreSourceTest, ADumpThatCannotBeMappedAgainIsToldOnceAndReadsAsItDid) {
  SKIP_WHERE_THE_ADDRESS_SPACE_CANNOT_BE_LIMITED();
  constexpr uint64_t kSegment = uint64_t{64} << 20;
  CoreLayout layout;
  layout.parts = {{PT_LOAD, 0, kSegment, Pattern(0x20000, 1)}};
  Built built = Build(layout);
  Poke<uint64_t>(&built.file, Phdr64Field(0, offsetof(Elf64_Phdr, p_filesz)), kSegment);
  const std::string path = WriteSparse(built.file, built.offsets[0] + kSegment);
  Install(path);
  const uint64_t cut = kestrin::PageUp(built.offsets[0] + 0x100);
  std::vector<BYTE> expected = Expected(layout, 0, kWindow);
  std::fill(expected.begin() + static_cast<ptrdiff_t>(cut - built.offsets[0]), expected.end(),
            0xFF);
  FARPTR live = device_.Map(0);
  device_.ReadAt(0x10, kWindow);  // a buffer for a copied window, kept for the next
  Update();
  EXPECT_EXIT(
      {
        if (truncate(path.c_str(), off_t(cut)) != 0) std::_Exit(2);
        LimitAddressSpace(uint64_t{16} << 20);
        Update();
        Update();
        std::_Exit(Device::Read(live, kWindow) == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^KESTRIN: cannot map " + path + ": no room in the host's address space: " +
          std::strerror(ENOMEM) + "\n$");
}

// The 64-bit table requests find each table wherever the walk lands; the 32-bit ones find
// those below 4 GB, and for one above it map the view's address again.
TEST_F(CoreSourceTest, TheTableRequestsWalkTheDumpsPageTables) {
  constexpr uint64_t kGdt = 0x11000, kIdt = 0x12000;
  constexpr uint64_t kHighGdt = kFourGb + 0x11000, kHighIdt = kFourGb + 0x12000;
  constexpr uint64_t kLong = 0xFFFF800000001000;  // PML4 256, PDPT 0, PD 0, PT 1
  struct Row {
    const char* name;
    uint16_t machine;
    CoreCpuState cpu;
    uint64_t gdt, idt;
  } rows[] = {
      {"paging off", EM_386, {kGdt, 0x7F, kIdt, 0x7FF, 0x11, 0, 0}, kGdt, kIdt},
      {"32-bit paging",
       EM_386,
       {0xC0001000, 0x7F, 0xC0002000, 0x7FF, 0x80000011, 0x13000, 0},
       kGdt,
       kIdt},
      {"PAE paging, tables above 4 GB",
       EM_386,
       {0x1000, 0x7F, 0x2000, 0x7FF, 0x80000011, 0x16000, 0x20},
       kHighGdt,
       kHighIdt},
      {"long mode, page tables above 4 GB",
       EM_X86_64,
       {kLong, 0x7F, kLong + 0x1000, 0xFFF, 0x80000011, kFourGb, 0x20},
       kGdt,
       kIdt},
      {"long mode, tables above 4 GB",
       EM_X86_64,
       {kLong + 0x2000, 0x7F, kLong + 0x3000, 0xFFF, 0x80000011, kFourGb, 0x20},
       kHighGdt,
       kHighIdt},
  };
  // 32-bit tables: the directory at 0x13000, the table for 0xC0000000 at 0x15000. PAE: the
  // pointer table at 0x16000, a directory at 0x17000, a table at 0x18000.
  std::vector<BYTE> low = Pattern(0x20000, 5);
  Poke<uint32_t>(&low, 0x13000 + (0xC0000000 >> 22) * 4, 0x15000 | 3);
  Poke<uint32_t>(&low, 0x15000 + 1 * 4, kGdt | 3);
  Poke<uint32_t>(&low, 0x15000 + 2 * 4, kIdt | 3);
  Poke<uint64_t>(&low, 0x16000, 0x17000 | 1);
  Poke<uint64_t>(&low, 0x17000, 0x18000 | 3);
  Poke<uint64_t>(&low, 0x18000 + 1 * 8, kHighGdt | 3);
  Poke<uint64_t>(&low, 0x18000 + 2 * 8, kHighIdt | 3);
  // Long-mode tables from 4 GB on: PML4, PDPT, PD and PT one page after another.
  std::vector<BYTE> tables(0x4000, 0);
  Poke<uint64_t>(&tables, 256 * 8, (kFourGb + 0x1000) | 3);
  Poke<uint64_t>(&tables, 0x1000, (kFourGb + 0x2000) | 3);
  Poke<uint64_t>(&tables, 0x2000, (kFourGb + 0x3000) | 3);
  Poke<uint64_t>(&tables, 0x3000 + 1 * 8, kGdt | 3);
  Poke<uint64_t>(&tables, 0x3000 + 2 * 8, kIdt | 3);
  Poke<uint64_t>(&tables, 0x3000 + 3 * 8, kHighGdt | 3);
  Poke<uint64_t>(&tables, 0x3000 + 4 * 8, kHighIdt | 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CoreLayout layout{true, row.machine};
    layout.parts = {{PT_NOTE, 0, 0, Joined({PrStatus(), Note("QEMU", 0, QemuState(row.cpu))})},
                    {PT_LOAD, 0, low.size(), low},
                    {PT_LOAD, kFourGb, tables.size(), tables},
                    {PT_LOAD, kFourGb + 0x10000, 0x4000, Pattern(0x4000, 6)}};
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
    Install(Write(layout));
    for (auto [function, table] :
         {std::pair{kestrin::kFnMapGdt, row.gdt}, {kestrin::kFnMapIdt, row.idt}}) {
      ULONGLONG wide = 0x1234;
      FARPTR ptr = 0;
      EXPECT_EQ(device_.Request(function + kestrin::kFnWideOffset, &wide, &ptr), NO_ERROR);
      EXPECT_EQ(wide, table) << function;
      EXPECT_EQ(Device::Read(ptr, 0x100), Expected(layout, table, 0x100, false)) << function;
      const bool fits = table < kFourGb;
      ULONG narrow = 0x1234;
      EXPECT_EQ(device_.Request(function, &narrow, &ptr), fits ? NO_ERROR : ERROR_BUFFER_OVERFLOW)
          << function;
      EXPECT_EQ(narrow, fits ? table : 0x1234) << function;
      EXPECT_EQ(Device::Read(ptr, 0x100), Expected(layout, narrow, 0x100)) << function;
    }
  }
}

TEST_F(CoreSourceTest, EachCpuNoteIsACpuWithItsOwnTables) {
  // Two CPUs with paging off, their GDTs and IDTs at their own addresses.
  const CoreCpuState first = {0x1000, 0x7F, 0x1800, 0x7FF, 0x11, 0, 0};
  const CoreCpuState second = {0x3000, 0x7F, 0x3800, 0x7FF, 0x11, 0, 0};
  CoreLayout layout{true, EM_386};
  layout.parts = {{PT_NOTE, 0, 0, TwoCpuNotes(first, second)},
                  {PT_LOAD, 0, 0x10000, Pattern(0x10000, 7)}};
  Install(Write(layout));
  kestrin_test::CpuDevice cpus;
  ASSERT_EQ(cpus.Open(), NO_ERROR);
  ULONG count = 0;
  ASSERT_EQ(cpus.QueryCpus(&count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  kestrin::SPACEINFO space;
  for (USHORT cpu : {1, 0}) {
    SCOPED_TRACE(cpu);
    ASSERT_EQ(cpus.SetSpace(cpu, false, &space), NO_ERROR);
    for (auto [function, table] :
         {std::pair{kestrin::kFnMapGdt, cpu ? second.gdt_base : first.gdt_base},
          {kestrin::kFnMapIdt, cpu ? second.idt_base : first.idt_base}}) {
      ULONG address = 0;
      FARPTR ptr = 0;
      EXPECT_EQ(cpus.Request(function, &address, &ptr), NO_ERROR);
      EXPECT_EQ(address, table);
      EXPECT_EQ(cpus.Unmap(address, ptr), NO_ERROR);
    }
    ASSERT_EQ(cpus.SetSpace(cpu, true, &space), NO_ERROR);
    EXPECT_EQ(space.mode, kestrin::PAGING_OFF);
  }
  EXPECT_EQ(cpus.SetSpace(2, false, &space), ERROR_INVALID_PARAMETER);
}

TEST_F(CoreSourceTest, TheTssAndLdtRequestsFindTheChosenCpusTrAndLdtr) {
  // CPU 0 has a TSS and an LDT; CPU 1 a TSS and a null LDTR (selector 0, base left over).
  CoreCpuState first = {0x1000, 0x7F, 0x1800, 0x7FF, 0x11, 0, 0};
  first.tr = {0x28, 0x4000, 0x67};
  first.ldtr = {0x30, 0x5000, 0x3F};
  CoreCpuState second = first;
  second.tr = {0x2B, 0x6000, 0x67};
  second.ldtr = {0x0000, 0x7000, 0xFFFF};
  CoreLayout layout{true, EM_386};
  layout.parts = {{PT_NOTE, 0, 0, TwoCpuNotes(first, second)},
                  {PT_LOAD, 0, 0x10000, Pattern(0x10000, 7)}};
  Install(Write(layout));
  kestrin_test::CpuDevice cpus;
  ASSERT_EQ(cpus.Open(), NO_ERROR);
  struct Row {
    USHORT cpu;
    bool linear;
    USHORT function;
    USHORT rc;
    ULONGLONG address;  // where the mapping lands
  } rows[] = {
      {0, false, kestrin::kFnMapTss64, NO_ERROR, 0x4000},
      {0, false, kestrin::kFnMapLdt64, NO_ERROR, 0x5000},
      {1, false, kestrin::kFnMapTss64, NO_ERROR, 0x6000},
      {1, false, kestrin::kFnMapLdt64, ERROR_FILE_NOT_FOUND, 0x1230},
      {0, true, kestrin::kFnMapLdt64, NO_ERROR, 0x5000},
      {1, true, kestrin::kFnMapLdt64, ERROR_FILE_NOT_FOUND, 0x1230},
  };
  const std::vector<BYTE> bytes = Pattern(0x10000, 7);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "CPU " << row.cpu << (row.linear ? " linear " : " ")
                                    << row.function);
    kestrin::SPACEINFO space;
    ASSERT_EQ(cpus.SetSpace(row.cpu, row.linear, &space), NO_ERROR);
    ULONGLONG address = 0x1230;
    FARPTR ptr = 0;
    EXPECT_EQ(cpus.Request(row.function, &address, &ptr), row.rc);
    EXPECT_EQ(address, row.address);
    EXPECT_EQ(Device::Read(ptr, 0x40), kestrin_test::Expected(bytes, row.address, 0x40));
    EXPECT_EQ(cpus.Unmap64(address, ptr), NO_ERROR);
  }
}

TEST_F(CoreSourceTest, TheTssRequestWalksTheDumpsPageTablesAsTheGdtsDoes) {
  // 32-bit paging: the page directory at 0x2000, its entry for 0xC0000000 to the table at
  // 0x3000, whose page 5 is physical 0x8000.
  std::vector<BYTE> low = Pattern(0x10000, 3);
  auto put = [&low](size_t at, uint32_t value) { std::memcpy(low.data() + at, &value, 4); };
  put(0x2000 + (0xC0000000 >> 22) * 4, 0x3003);
  put(0x3000 + 5 * 4, 0x8003);
  CoreCpuState cpu = {0xC0005000, 0x7F, 0xC0005800, 0x7FF, 0x80000011, 0x2000, 0};
  cpu.tr = {0x28, 0xC0005100, 0x67};
  cpu.ldtr = {0x30, 0xC0009000, 0x3F};  // its page is not present
  CoreLayout layout{true, EM_386};
  layout.parts = {{PT_NOTE, 0, 0, Joined({PrStatus(), Note("QEMU", 0, QemuState(cpu))})},
                  {PT_LOAD, 0, low.size(), low}};
  Install(Write(layout));
  for (auto [function, rc, landed] :
       {std::tuple{kestrin::kFnMapTss64, NO_ERROR, ULONGLONG{0x8100}},
        {kestrin::kFnMapLdt64, ERROR_BAD_COMMAND, ULONGLONG{0x1230}}}) {
    SCOPED_TRACE(function);
    ULONGLONG address = 0x1230;
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(function, &address, &ptr), rc);
    EXPECT_EQ(address, landed);
    EXPECT_EQ(Device::Read(ptr, 0x40), kestrin_test::Expected(low, landed, 0x40));
    EXPECT_EQ(device_.Unmap64(address, ptr), NO_ERROR);
  }
}

TEST_F(CoreSourceTest, ATableThatDoesNotTranslateOrADumpWithoutStateFailsTheRequest) {
  std::vector<BYTE> low = Pattern(0x20000, 6);
  struct Row {
    const char* name;
    std::vector<std::vector<uint8_t>> notes;
    uint16_t machine;
  } rows[] = {
      {"a kdump, without QEMU's note", {PrStatus(), Note("VMCOREINFO", 0, Pattern(64, 1))}, EM_386},
      {"the page directory in no segment",
       {Note("QEMU", 0, QemuState({0xC0001000, 0x7F, 0xC0002000, 0x7FF, 0x80000011, 0x30000, 0}))},
       EM_386},
      {"long mode, bases that are not canonical",
       {Note(
           "QEMU", 0,
           QemuState({0x0000800000001000, 0x7F, 0x0000800000002000, 0xFFF, 0x80000011, 0, 0x20}))},
       EM_X86_64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CoreLayout layout{false, row.machine};
    layout.parts = {{PT_NOTE, 0, 0, Joined(row.notes)}, {PT_LOAD, 0, low.size(), low}};
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
    Install(Write(layout));
    ExpectNoTablesAndTheAddressMappedAgain(device_, low, 0x1230);
  }
}

TEST_F(CoreSourceTest, EachFileThatCoreRefusesLeavesTheDriverOutWithOneLine) {
  for (const Refusal& row : Refusals()) {
    std::string path = dir_.Write("refused", row.file);
    std::string why;
    EXPECT_FALSE(kestrin::Install(("core:" + path).c_str(), &why)) << row.name;
    EXPECT_EQ(why, "KESTRIN: core:" + path + ": " + row.what + kAccepted) << row.name;
    EXPECT_EQ(os2::DevFind("KESTRIN$"), nullptr) << row.name;
  }
}

TEST_F(CoreSourceTest, APathThatIsNotARegularFileIsRefusedWithoutWaiting) {
  std::vector<NotARegularFile> rows = NotRegularFiles(dir_);
  rows.push_back({"/dev/zero", "KESTRIN: /dev/zero is not a regular file"});
  for (const NotARegularFile& row : rows) {
    std::string why;
    EXPECT_EQ(kestrin::CoreSource::Open(row.path, &why), nullptr) << row.path;
    EXPECT_EQ(why, row.line);
  }
}

}  // namespace
