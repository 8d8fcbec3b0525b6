// The driver's linear spaces over hand-built page tables of every mode: what a window
// shows and what it does not hold, walks, lookups in both directions, a page remapped
// under a live mapping, and the refusals of the requests of processor state.
#include <gtest/gtest.h>
#include <os2.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer_source.h"
#include "elf_core_builder.h"
#include "kestrin/kestrin.h"
#include "kestrin/release_batch.h"
#include "kestrin/simulated_pc.h"
#include "kestrin_test.h"
#include "os2/boot/platform.h"
#include "os2/doscalls/devices.h"
#include "page_tables.h"

namespace {

using kestrin::PagingMode;
using kestrin_test::CpuDevice;
using kestrin_test::Device;
using kestrin_test::kGb1;
using kestrin_test::kKb4;
using kestrin_test::kMb2;
using kestrin_test::kMb4;
using kestrin_test::kWindow;
using kestrin_test::PageTables;
using kestrin_test::Pattern;

// Builds page tables inside a buffer that stands for physical memory and checks what the driver
// shows through them. In most tests PageTables lays out the entries, WriteInto puts them into the
// buffer, and a BufferSource carries the buffer and the CPU's registers to the driver. The source
// has to be installed before the device is opened, and SetSpace has to come before any mapping is
// made, as it is refused while one is live. From then on the 64-bit requests take linear
// addresses. Tests that need a second source stop and start the platform in between.
constexpr uint64_t kMemoryBytes = 0x1000000;  // 16 MB of physical memory
// The physical address of the top table, which the driver reports back as cr3. The "0x10000"
// strings given to InstallWith below name the same address and must change with it.
constexpr uint64_t kRoot = 0x10000;
constexpr uint64_t kTables = 0x20000;
// The array's size counts the terminating zero, so reads of sizeof(kMarker) bytes drop the last
// one before they compare text.
constexpr char kMarker[] = "the marker page";
// Not zero, so a translation that lost the offset within the page would miss the marker.
constexpr uint64_t kMarkerOffset = 0x300;  // of the marker within its page
constexpr uint64_t kTop = UINT64_MAX;

// Holds one started platform, its clock and one device for each test. The members outlive
// TearDown, so the clock is still there when the platform stops.
class LinearSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::PlatformStart(&clock_, nullptr); }
  void TearDown() override { os2::PlatformStop(); }

  // Installs a buffer source of memory with one CPU of registers (none: no processor
  // state) and opens the device.
  void Install(const std::vector<BYTE>& memory, std::vector<kestrin::CpuState> cpus) {
    auto source = std::make_unique<kestrin::BufferSource>(memory);
    source->SetCpus(cpus);
    // The plain pointer is taken before the move gives the source away. It owns nothing and serves
    // only to change the memory or read the released ranges while this source is installed.
    source_ = source.get();
    kestrin::InstallSource(std::move(source), "file:ram.img");
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(device_.Open(), NO_ERROR);
  }
  // Installs memory with tables written into it, for one CPU that walks them.
  void InstallTables(std::vector<BYTE> memory, const PageTables& tables) {
    // The memory came by value, so the tables go into this copy and the caller's bytes stay as
    // they were for later comparison.
    tables.WriteInto(&memory);
    Install(memory, {{tables.Registers(), true, 0x1000, 0x7F, 0x2000, 0x7FF}});
  }
  // Runs the devices' periodic work once at the clock's present time, so a test decides when a
  // tick happens.
  void Update() { os2::DevUpdateAll(clock_.NowMs()); }

  os2::VirtualClock clock_;
  kestrin::BufferSource* source_ = nullptr;
  CpuDevice device_;
};

// A page of a mode mapped away from its frame, with a page mapped two pages on.
struct ModeCase {
  const char* name;
  PagingMode mode;
  // Set only for the 32-bit case with 4 MB pages.
  bool pse;
  uint64_t page_bytes;
  uint64_t linear;    // of the page
  uint64_t physical;  // of its frame
  // The mode as the driver's replies give it, in both SPACEINFO and WALKINFO.
  USHORT mode_number;
  USHORT levels;  // entries read down to the page
  // The highest linear address of the space: 0xFFFFFFFF for 32-bit and PAE, the top of 64 bits for
  // the long modes.
  uint64_t last;
};

// Other tests pick rows 4 and 5 by index, so new rows belong at the end. Each linear and physical
// address is a multiple of its page size. The 1 GB page sits on frame 0, the only frame so aligned
// within 16 MB of memory.
const ModeCase kModes[] = {
    {"32-bit, 4 KB", PagingMode::k32, false, kKb4, 0xC0400000, 0x123000, kestrin::PAGING_32, 2,
     0xFFFFFFFF},
    {"32-bit, 4 MB", PagingMode::k32, true, kMb4, 0xC0800000, 0x800000, kestrin::PAGING_32, 1,
     0xFFFFFFFF},
    {"PAE, 4 KB", PagingMode::kPae, false, kKb4, 0x80001000, 0x234000, kestrin::PAGING_PAE, 3,
     0xFFFFFFFF},
    {"PAE, 2 MB", PagingMode::kPae, false, kMb2, 0x80400000, 0x400000, kestrin::PAGING_PAE, 2,
     0xFFFFFFFF},
    {"long mode, 4 KB", PagingMode::kLong4, false, kKb4, 0xFFFF800000101000, 0x345000,
     kestrin::PAGING_LONG4, 4, kTop},
    {"long mode, 2 MB", PagingMode::kLong4, false, kMb2, 0xFFFFFFFF80200000, 0x600000,
     kestrin::PAGING_LONG4, 3, kTop},
    {"long mode, 1 GB", PagingMode::kLong4, false, kGb1, 0xFFFF888000000000, 0,
     kestrin::PAGING_LONG4, 2, kTop},
    {"five levels, 4 KB", PagingMode::kLong5, false, kKb4, 0xFF11000000003000, 0x456000,
     kestrin::PAGING_LONG5, 5, kTop},
};

// The tables of a case, and the memory with the marker in its frame.
PageTables TablesOf(const ModeCase& c, std::vector<BYTE>* memory) {
  PageTables tables(c.mode, kRoot, kTables, c.pse);
  tables.Map(c.linear, c.physical, c.page_bytes);
  // Leaving one page out between the two makes the gap exactly one page long. The second frame, at
  // 12 MB, is aligned for 4 KB, 2 MB and 4 MB pages but not for 1 GB, so that case maps frame 0
  // twice.
  tables.Map(c.linear + 2 * c.page_bytes, c.physical == 0 ? 0 : 0xC00000, c.page_bytes);
  *memory = Pattern(kMemoryBytes, 3);
  // Written after the pattern, which replaces the whole buffer.
  std::memcpy(memory->data() + c.physical + kMarkerOffset, kMarker, sizeof(kMarker));
  return tables;
}

TEST_F(LinearSpaceTest, EachModeShowsItsPagesThroughItsTables) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> memory;
    const PageTables tables = TablesOf(c, &memory);
    InstallTables(memory, tables);
    kestrin::SPACEINFO space;
    ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
    EXPECT_EQ(space.mode, c.mode_number);
    EXPECT_EQ(space.cr3, kRoot);
    EXPECT_EQ(space.last, c.last);

    const uint64_t marker = c.linear + kMarkerOffset;
    const std::vector<BYTE> shown = device_.ReadAt64(marker, sizeof(kMarker));
    EXPECT_EQ(std::string(shown.begin(), shown.end() - 1), kMarker);
    ULONGLONG found = 0;
    EXPECT_EQ(device_.Pair(kestrin::kFnPhysicalOf, marker, &found), NO_ERROR);
    EXPECT_EQ(found, c.physical + kMarkerOffset);
    EXPECT_EQ(device_.Pair(kestrin::kFnLinearOf, c.physical + kMarkerOffset, &found), NO_ERROR);
    // In the 1 GB case two linear pages show this frame, and the lower one, the marker's, is the
    // answer.
    EXPECT_EQ(found, marker);

    kestrin::WALKINFO walk;
    ASSERT_EQ(device_.Walk(marker, &walk), NO_ERROR);
    EXPECT_EQ(walk.mode, c.mode_number);
    EXPECT_EQ(walk.end, kestrin::WALK_PHYSICAL);
    EXPECT_EQ(walk.levels, c.levels);
    EXPECT_EQ(walk.cr3, kRoot);
    EXPECT_EQ(walk.physical, c.physical + kMarkerOffset);
    EXPECT_EQ(walk.pageBytes, c.page_bytes);
    EXPECT_EQ(walk.level[c.levels - 1].entryAddress, tables.EntryAddress(c.linear, c.page_bytes));
    // Levels count up from the page table: 1 for a 4 KB page, 2 for a 2 MB or 4 MB page, and 2 + 1
    // = 3 for a 1 GB page.
    EXPECT_EQ(walk.level[c.levels - 1].level, c.page_bytes == kKb4 ? 1 : 2 + (c.page_bytes == kGb1));

    // The page after the marker's is not mapped: one span of its size, reading 0xFF.
    const uint64_t unmapped = c.linear + c.page_bytes;
    BYTE fill = 0;
    EXPECT_EQ(device_.SpanAt(unmapped, &fill), c.page_bytes);
    EXPECT_EQ(fill, 0xFF);
    EXPECT_EQ(device_.ReadAt64(unmapped, 16), std::vector<BYTE>(16, 0xFF));
    EXPECT_EQ(device_.Pair(kestrin::kFnPhysicalOf, unmapped, &found), ERROR_FILE_NOT_FOUND);
    // A walk that meets an absent entry still succeeds and tells of it in end and stopLevel,
    // whereas the lookup above fails for the same address.
    ASSERT_EQ(device_.Walk(unmapped, &walk), NO_ERROR);
    EXPECT_EQ(walk.end, kestrin::WALK_NOT_PRESENT);
    EXPECT_EQ(walk.stopLevel, walk.level[walk.levels - 1].level);
    // A window across the end of the marker's page holds its bytes, then none.
    const FARPTR across = device_.Map64(unmapped - 0x100);
    // The run is counted from the pointer itself: 0 at a held byte, though unheld bytes begin
    // 0x100 further on.
    EXPECT_EQ(UnheldRun(across, 0x200), 0u);
    EXPECT_EQ(UnheldRun(across + 0x100, 0x200), 0x200u);
    EXPECT_EQ(device_.Unmap64(unmapped - 0x100, across), NO_ERROR);
    // Each case installs its own source, so the platform starts afresh with no device open and no
    // space chosen.
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
  }
}

// A space laid out to leave a range absent at each level, with the span there.
struct SpanCase {
  const char* name;
  uint64_t address;
  // Counted from the address itself to the next present page or the top of 2^64, also when the
  // address lies inside a page.
  uint64_t span;
  BYTE fill;
};

TEST_F(LinearSpaceTest, AnAbsentRangeIsOneSpanToItsEndAtTheLevelOfItsAbsence) {
  // Long mode: PML4 slots 0 and 2 in use, slot 1 empty; in slot 0 PDPT entries 0 and 2
  // (1 empty), in PDPT entry 0 directory entries 0 and 2 (1 empty), in directory entry 0
  // pages 0 and 2 (1 empty); the upper half has one page, at its start.
  PageTables tables(PagingMode::kLong4, kRoot, kTables);
  // Maps the third entry at each level: linear 2^40, 0x80000000, 0x400000 and 0x2000. With page 0
  // mapped below, the second entry at each level is a hole between two used ones.
  for (uint64_t bytes : {uint64_t{1} << 39, kGb1, kMb2, kKb4}) {
    tables.Map(2 * bytes, 0x100000, kKb4);
  }
  tables.Map(0, 0x100000, kKb4);
  tables.Map(0xFFFF800000000000, 0x100000, kKb4);
  std::vector<BYTE> memory(kMemoryBytes, 0);
  InstallTables(memory, tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  // Absences that touch count as one span even across levels. From 0x3000 the rest of the page
  // table runs to 0x200000 and the empty directory entry on to 0x400000, which gives 0x3FD000
  // bytes. The non-canonical gap joins the empty slots below it in the same way.
  const SpanCase cases[] = {
      {"a page table's entry", kKb4, kKb4, 0xFF},
      {"a page table's entries after its last page, and the directory's empty entry",
       3 * kKb4, 2 * kMb2 - 3 * kKb4, 0xFF},
      {"a directory's empty entry", kMb2, kMb2, 0xFF},
      {"a page directory pointer table's entry", kGb1, kGb1, 0xFF},
      {"a slot of the top table", uint64_t{1} << 39, uint64_t{1} << 39, 0xFF},
      {"the slots after the last, and the non-canonical gap",
       (uint64_t{2} << 39) + kKb4 + 0x10, 0xFFFF800000000000 - (uint64_t{2} << 39) - kKb4 - 0x10,
       0xFF},
      {"the non-canonical gap alone", 0x0000800000000000, 0xFFFF800000000000 - 0x0000800000000000,
       0xFF},
      {"the upper half after its page, to the top", 0xFFFF800000001000, 0x00007FFFFFFFF000,
       0xFF},
      {"a present page", 0x10, 0, 0xFF},
  };
  for (const SpanCase& c : cases) {
    BYTE fill = 0x5A;
    EXPECT_EQ(device_.SpanAt(c.address, &fill), c.span) << c.name;
    // A span of 0 means the byte is held, so there is no fill to check.
    if (c.span > 0) {
      EXPECT_EQ(fill, c.fill) << c.name;
    }
  }
}

TEST_F(LinearSpaceTest, FiveLevelsAnd32BitSpacesSpanTheirTopTablesAndEnds) {
  struct Row {
    const char* name;
    PagingMode mode;
    uint64_t page;  // the one page mapped, at linear 0
    uint64_t address;
    // The unsigned subtraction from 0 gives the distance to 2^64: 0 - 0x1000 is
    // 0xFFFFFFFFFFFFF000. A 32-bit space thus counts as unheld beyond 4 GB too.
    uint64_t span;
  } rows[] = {
      {"five levels: a slot of the top table on, the gap and the upper half", PagingMode::kLong5,
       kKb4, uint64_t{1} << 48, 0 - (uint64_t{1} << 48)},
      {"32-bit: past the page, to the top of 2^64", PagingMode::k32, kKb4, kKb4, 0 - kKb4},
      {"PAE: a pointer table's empty entry on", PagingMode::kPae, kKb4, kGb1, 0 - kGb1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageTables tables(row.mode, kRoot, kTables);
    tables.Map(0, 0x100000, row.page);
    InstallTables(std::vector<BYTE>(kMemoryBytes, 1), tables);
    kestrin::SPACEINFO space;
    ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
    BYTE fill = 0;
    EXPECT_EQ(device_.SpanAt(row.address, &fill), row.span);
    EXPECT_EQ(fill, 0xFF);
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
  }
}

TEST_F(LinearSpaceTest, APageRemappedUnderALiveMappingShowsItsNewFrameAtTheNextTick) {
  const ModeCase& c = kModes[4];  // long mode, 4 KB
  std::vector<BYTE> memory;
  PageTables tables = TablesOf(c, &memory);
  InstallTables(memory, tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  // Mapped once and kept through all the steps; only the page table entry beneath it changes.
  const FARPTR ptr = device_.Map64(c.linear);
  EXPECT_EQ(Device::Read(ptr, kKb4), std::vector<BYTE>(memory.begin() + c.physical,
                                                      memory.begin() + c.physical + kKb4));
  // The physical address of the entry that maps this one page, where each step writes.
  const uint64_t entry_at = tables.EntryAddress(c.linear, kKb4);
  struct Step {
    const char* name;
    // The low bits 3 mark the page present and writable; an entry of 0 is not present.
    uint64_t entry;
    uint64_t frame;  // what the page shows; 0: not present
  } steps[] = {{"remapped", 0x700000 | 3, 0x700000}, {"unmapped", 0, 0},
               {"restored", (c.physical) | 3, c.physical}};
  for (const Step& step : steps) {
    std::vector<BYTE> entry(8);
    std::memcpy(entry.data(), &step.entry, 8);
    // Changes the source's bytes only. The test's own memory keeps the contents of both frames to
    // compare with.
    source_->Poke(entry_at, entry);
    // The live mapping is compared only after this tick, which is when the changed entry has to
    // show.
    Update();
    const std::vector<BYTE> expected =
        step.frame ? std::vector<BYTE>(memory.begin() + step.frame,
                                       memory.begin() + step.frame + kKb4)
                   : std::vector<BYTE>(kKb4, 0xFF);
    EXPECT_EQ(Device::Read(ptr, kKb4), expected) << step.name;
    EXPECT_EQ(UnheldRun(ptr, kKb4), step.frame ? 0u : kKb4) << step.name;
  }
}

TEST_F(LinearSpaceTest, APresentPageOverAHoleOfThePhysicalSpaceIsHeldItsBytesFF) {
  // The 32-bit space's pages: one over memory, one past the end of the source (a hole).
  PageTables tables(PagingMode::k32, kRoot, kTables);
  tables.Map(0x1000, 0x5000, kKb4);
  // The frame lies 64 KB past the end of the source, so the entry is present with no memory behind
  // it.
  tables.Map(0x2000, kMemoryBytes + 0x10000, kKb4);
  InstallTables(Pattern(kMemoryBytes, 1), tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  const FARPTR ptr = device_.Map64(0x1000);
  // Both pages read as 0xFF, and only UnheldRun tells them apart: linear 0x2000 is mapped and
  // counts as held, linear 0x3000 has no entry and does not.
  EXPECT_EQ(UnheldRun(ptr + 0x1000, 0x1000), 0u) << "the hole's page is held";
  EXPECT_EQ(Device::Read(ptr + 0x1000, 0x1000), std::vector<BYTE>(0x1000, 0xFF));
  EXPECT_EQ(UnheldRun(ptr + 0x2000, 0x1000), 0x1000u) << "the page after it is absent";
  EXPECT_EQ(device_.Unmap64(0x1000, ptr), NO_ERROR);
}

TEST_F(LinearSpaceTest, TheLowestLinearAddressOfAFrameIsFoundInLinearOrder) {
  // Frame 0x201000 is shown three times: at 0x400000, at 0xFFFF888000201000 and at
  // 0xFFFFFFFF80001000. Addresses compare as unsigned, so the user page wins. For 0x200010, which
  // the user page does not cover, the direct map comes before the image.
  PageTables tables(PagingMode::kLong4, kRoot, kTables);
  tables.Map(0xFFFFFFFF80000000, 0x200000, kMb2);  // the kernel's image
  tables.Map(0xFFFF888000000000, 0, kGb1);           // the direct map
  tables.Map(0x400000, 0x201000, kKb4);              // a user page of the image's frame
  InstallTables(std::vector<BYTE>(kMemoryBytes, 0), tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  struct Row {
    uint64_t physical;
    USHORT rc;
    uint64_t linear;
  } rows[] = {{0x201010, NO_ERROR, 0x400010},
              {0x200010, NO_ERROR, 0xFFFF888000200010},
              {0x3FFFFFFF, NO_ERROR, 0xFFFF88803FFFFFFF},
              {0x40000000, ERROR_FILE_NOT_FOUND, 0x5A5A}};
  for (const Row& row : rows) {
    ULONGLONG linear = 0;
    EXPECT_EQ(device_.Pair(kestrin::kFnLinearOf, row.physical, &linear), row.rc) << row.physical;
    if (row.rc == NO_ERROR) {
      EXPECT_EQ(linear, row.linear) << row.physical;
    }
  }
}

TEST_F(LinearSpaceTest, TheRequestsOfProcessorStateRefuseWhatTheyCannotDo) {
  // With an empty list of CPUs the source has no processor state, and the requests that need it
  // answer ERROR_BAD_COMMAND.
  Install(Pattern(0x10000), {});
  ULONG count = 7;
  EXPECT_EQ(device_.QueryCpus(&count), ERROR_BAD_COMMAND);
  // A refused request leaves the caller's count as it was.
  EXPECT_EQ(count, 7u);
  kestrin::SPACEINFO space;
  EXPECT_EQ(device_.SetSpace(0, true, &space), ERROR_BAD_COMMAND) << "no processor state";
  // Without processor state CPU 1 is a bad command even for the physical space; below, where two
  // CPUs are known, a number out of range is a bad parameter.
  EXPECT_EQ(device_.SetSpace(1, false, &space), ERROR_BAD_COMMAND);
  ASSERT_EQ(device_.SetSpace(0, false, &space), NO_ERROR) << "CPU 0's physical space is there";
  ULONGLONG out = 0;
  EXPECT_EQ(device_.Pair(kestrin::kFnLinearOf, 0, &out), ERROR_BAD_COMMAND);
  EXPECT_EQ(device_.Pair(kestrin::kFnPhysicalOf, 0, &out), ERROR_BAD_COMMAND);
  kestrin::WALKINFO walk;
  EXPECT_EQ(device_.Walk(0, &walk), ERROR_BAD_COMMAND);
  // The types are spelled out because a template cannot deduce them from nullptr.
  const USHORT no_parms = device_.Ask<ULONG, void>(kestrin::kFnQueryCpus, nullptr, nullptr);
  EXPECT_EQ(no_parms, ERROR_INVALID_PARAMETER);
  const USHORT no_data = device_.Ask<ULONGLONG, void>(kestrin::kFnWalk, &out, nullptr);
  EXPECT_EQ(no_data, ERROR_INVALID_PARAMETER);

  os2::PlatformStop();
  os2::PlatformStart(&clock_, nullptr);
  PageTables tables(PagingMode::kPae, kRoot, kTables);
  tables.Map(0, 0x100000, kKb4);
  std::vector<BYTE> memory(kMemoryBytes, 0);
  tables.WriteInto(&memory);
  // Goes to Install directly, since InstallTables gives one CPU and the range check below needs
  // two.
  Install(memory, {{tables.Registers(), true, 0, 0}, {tables.Registers(), true, 0, 0}});
  ASSERT_EQ(device_.QueryCpus(&count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(device_.SetSpace(2, true, &space), ERROR_INVALID_PARAMETER) << "CPU out of range";
  EXPECT_EQ(device_.SetSpace(2, false, &space), ERROR_INVALID_PARAMETER);
  // Even a mapping of the physical space holds back a change of space; the same request succeeds
  // once it is released.
  const FARPTR ptr = device_.Map(0x100);
  EXPECT_EQ(device_.SetSpace(1, true, &space), ERROR_NOT_READY) << "a mapping is live";
  EXPECT_EQ(device_.Unmap(0x100, ptr), NO_ERROR);
  ASSERT_EQ(device_.SetSpace(1, true, &space), NO_ERROR);
  EXPECT_EQ(space.mode, kestrin::PAGING_PAE);
  EXPECT_EQ(device_.Pair(kestrin::kFnPhysicalOf, 0x1000, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(device_.Pair(kestrin::kFnPhysicalOf, 0x100000000, &out), ERROR_FILE_NOT_FOUND)
      << "past the 32-bit space";
  // The only frame mapped is 0x100000, so no linear address leads to this one.
  EXPECT_EQ(device_.Pair(kestrin::kFnLinearOf, 0x200000, &out), ERROR_FILE_NOT_FOUND);
  ULONG last = 0;
  FARPTR unused = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnLastAddress, &last, &unused), NO_ERROR);
  EXPECT_EQ(last, 0xFFFFFFFFu);
}

TEST_F(LinearSpaceTest, TheTableRequestsOfALinearSpaceAnswerTheLinearBases) {
  PageTables tables(PagingMode::kLong4, kRoot, kTables);
  // One page holds both tables: the GDT at its start and the IDT 0x800 bytes in.
  tables.Map(0xFFFFFE0000001000, 0x5000, kKb4);
  std::vector<BYTE> memory = Pattern(kMemoryBytes, 2);
  tables.WriteInto(&memory);
  // The third and fifth values of the CPU's state are the bases that the two requests answer,
  // given here as linear addresses.
  Install(memory,
          {{tables.Registers(), true, 0xFFFFFE0000001000, 0x7F, 0xFFFFFE0000001800, 0x7FF}});
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  for (auto [function, base] : {std::pair{kestrin::kFnMapGdt64, 0xFFFFFE0000001000ull},
                                {kestrin::kFnMapIdt64, 0xFFFFFE0000001800ull}}) {
    ULONGLONG address = 0;
    FARPTR ptr = 0;
    EXPECT_EQ(device_.Request(function, &address, &ptr), NO_ERROR);
    EXPECT_EQ(address, base);
    // The physical place of the base: for the IDT 0x5000 + 0x800 = 0x5800. Matching bytes show
    // that the base was translated and not taken as physical.
    const size_t at = 0x5000 + (base & 0xFFF);
    EXPECT_EQ(Device::Read(ptr, 0x10),
              std::vector<BYTE>(memory.begin() + at, memory.begin() + at + 0x10));
    // The request itself made the mapping, so it is released under the address the request
    // answered.
    EXPECT_EQ(device_.Unmap64(address, ptr), NO_ERROR);
  }
}

TEST_F(LinearSpaceTest, TheLastCloseShowsThePhysicalSpaceOfCpuZeroAgain) {
  PageTables tables(PagingMode::kLong4, kRoot, kTables);
  tables.Map(0, 0x5000, kKb4);
  // The pattern starts with 4 at offset 0 and has (0x5000 * 7 + 4) mod 251 = 43 at 0x5000, so the
  // first byte already tells the two spaces apart.
  const std::vector<BYTE> memory = Pattern(kMemoryBytes, 4);
  InstallTables(memory, tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  EXPECT_EQ(device_.ReadAt64(0, 4), std::vector<BYTE>(memory.begin() + 0x5000,
                                                      memory.begin() + 0x5004));
  // The chosen space lasts until the last handle closes; opening again without SetSpace must read
  // physical address 0.
  EXPECT_EQ(device_.Close(), NO_ERROR);
  ASSERT_EQ(device_.Open(), NO_ERROR);
  EXPECT_EQ(device_.ReadAt64(0, 4), std::vector<BYTE>(memory.begin(), memory.begin() + 4));
}

TEST_F(LinearSpaceTest, ASearchOverLargePagesGivesBackWhatItLeavesButNotOver4KbPages) {
  // 32 MB in 2 MB pages at 1 GB, and 24 MB in 4 KB pages at 2 GB, each page on the frame
  // two pages on from the last (so no two are neighbours).
  constexpr uint64_t kLarge = 0x40000000, kSmall = 0x80000000, kSwept = 24 << 20;
  // The tables start at 32 MB, past every frame the pages use, and the source's 36 MB leave 4 MB
  // for them.
  PageTables tables(PagingMode::kLong4, 0x2000000, 0x2001000);
  for (uint64_t at = 0; at < (32 << 20); at += kMb2) tables.Map(kLarge + at, at, kMb2);
  // The frame offset advances by 8 KB for each 4 KB page and wraps at 24 MB: page 1 shows 0x2000,
  // and the page 12 MB on shows frame 0 again.
  for (uint64_t at = 0; at < kSwept; at += kKb4) tables.Map(kSmall + at, (2 * at) % kSwept, kKb4);
  InstallTables(std::vector<BYTE>(0x2400000, 0), tables);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  struct Row {
    const char* name;
    uint64_t from;
    bool gives_back;
  } rows[] = {{"2 MB pages", kLarge, true}, {"4 KB pages", kSmall, false}};
  for (const Row& row : rows) {
    // The source's list covers both rows, so its length now marks where this row's releases begin.
    const size_t before = source_->released().size();
    // Goes through 24 MB one 64 KB window at a time, each released before the next is mapped.
    for (uint64_t at = row.from; at < row.from + kSwept; at += kWindow) {
      EXPECT_EQ(device_.Unmap64(at, device_.Map64(at)), NO_ERROR);
    }
    const std::vector<kestrin::PhysRange>& released = source_->released();
    EXPECT_EQ(released.size() > before, row.gives_back) << row.name;
    for (size_t i = before; i < released.size(); ++i) {
      // The large pages show each frame at its own offset, so with the last 16 MB kept a released
      // range must end by 24 - 16 = 8 MB.
      EXPECT_LE(released[i].address + released[i].length, kSwept - kestrin::kKeptBytes)
          << row.name << ": what the last 16 MB showed stays";
    }
  }
}

TEST_F(LinearSpaceTest, TheSourcesNameIsToldPrintableAndCut) {
  // Each byte that is not printable ASCII becomes one question mark, so the two bytes of the UTF-8
  // letter give two. A name of 70 characters is cut to 63 and still ends in a zero.
  struct Row {
    std::string name;
    std::string told;
  } rows[] = {{"", ""},
              {"qemu:qmp.sock", "qemu:qmp.sock"},
              {"file:a\x1b]0;b\x07\xC3\xA9", "file:a?]0;b???"},
              {std::string(70, 'x'), std::string(63, 'x')}};
  for (const Row& row : rows) {
    kestrin::InstallSource(std::make_unique<kestrin::BufferSource>(Pattern(16)), row.name);
    ASSERT_EQ(device_.Open(), NO_ERROR);
    const kestrin::SOURCEINFO info = device_.SourceInfo();
    EXPECT_EQ(std::string(info.name), row.told);
    EXPECT_EQ(info.gone, 0);
    os2::PlatformStop();
    os2::PlatformStart(&clock_, nullptr);
  }
}

TEST_F(LinearSpaceTest, AFileHasTheCpuItsSettingsGiveOrNone) {
  const ModeCase& c = kModes[5];  // long mode, 2 MB
  std::vector<BYTE> memory;
  const PageTables tables = TablesOf(c, &memory);
  tables.WriteInto(&memory);
  kestrin_test::TempDir dir;
  const std::string path = dir.Write("ram.img", memory);
  std::string why;
  // The strings give the root table and the paging mode, so a plain memory image gets one CPU; "4"
  // must come out as PAGING_LONG4 below.
  ASSERT_TRUE(kestrin::InstallWith(("file:" + path).c_str(), "0x10000", "4", &why)) << why;
  ASSERT_EQ(device_.Open(), NO_ERROR);
  // The name told leaves out the directory and keeps the file's own name.
  EXPECT_EQ(std::string(device_.SourceInfo().name), "file:ram.img");
  ULONG count = 0;
  ASSERT_EQ(device_.QueryCpus(&count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  EXPECT_EQ(space.mode, kestrin::PAGING_LONG4);
  EXPECT_EQ(space.cr3, kRoot);
  const std::vector<BYTE> shown = device_.ReadAt64(c.linear + kMarkerOffset, sizeof(kMarker));
  EXPECT_EQ(std::string(shown.begin(), shown.end() - 1), kMarker);
  ULONGLONG gdt = 0x1234;
  FARPTR ptr = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnMapGdt64, &gdt, &ptr), ERROR_BAD_COMMAND) << "no tables";
  EXPECT_EQ(gdt, 0x1234u);
  // Though refused, the request has mapped the address it was given, and that mapping must be
  // released like any other.
  EXPECT_EQ(device_.Unmap64(gdt, ptr), NO_ERROR);
  os2::PlatformStop();

  os2::PlatformStart(&clock_, nullptr);
  // Without the two settings the same file has no CPU, so the count is refused.
  ASSERT_TRUE(kestrin::InstallWith(("file:" + path).c_str(), nullptr, nullptr, &why)) << why;
  ASSERT_EQ(device_.Open(), NO_ERROR);
  EXPECT_EQ(device_.QueryCpus(&count), ERROR_BAD_COMMAND);
}

// A dump without CPU notes (a kdump's) takes the CPU of --cr3 and --paging; one whose notes
// give its CPUs refuses them with one line.
TEST_F(LinearSpaceTest, ADumpWithoutCpuNotesTakesTheGivenCpuAndOneWithThemRefusesIt) {
  const ModeCase& c = kModes[5];  // long mode, 2 MB
  std::vector<BYTE> memory;
  const PageTables tables = TablesOf(c, &memory);
  tables.WriteInto(&memory);
  kestrin_test::TempDir dir;
  kestrin_test::CoreLayout layout;
  // The load segment puts the whole buffer at physical address 0, so the tables keep the addresses
  // they were built with.
  layout.parts = {{PT_NOTE, 0, 0, kestrin_test::Joined({kestrin_test::PrStatus()})},
                  {PT_LOAD, 0, memory.size(), memory}};
  const std::string kdump = dir.Write("vmcore", kestrin_test::Build(layout).file);
  std::string why;
  ASSERT_TRUE(kestrin::InstallWith(("core:" + kdump).c_str(), "0x10000", "4", &why)) << why;
  ASSERT_EQ(device_.Open(), NO_ERROR);
  ULONG count = 0;
  ASSERT_EQ(device_.QueryCpus(&count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  EXPECT_EQ(space.cr3, kRoot);
  const std::vector<BYTE> shown = device_.ReadAt64(c.linear + kMarkerOffset, sizeof(kMarker));
  EXPECT_EQ(std::string(shown.begin(), shown.end() - 1), kMarker);
  os2::PlatformStop();

  os2::PlatformStart(&clock_, nullptr);
  const kestrin::CoreCpuState paged = {0, 0, 0, 0, 0x80000011, kRoot, 0};
  // Replaces only the notes; the memory in the second part stays the same, so the refusal comes
  // from the CPUs the notes now hold.
  layout.parts[0].bytes = kestrin_test::TwoCpuNotes(paged, paged);
  const std::string qemu_dump = dir.Write("guest.core", kestrin_test::Build(layout).file);
  EXPECT_FALSE(kestrin::InstallWith(("core:" + qemu_dump).c_str(), "0x10000", "4", &why));
  EXPECT_EQ(why, "KESTRIN: core:" + qemu_dump +
                     " holds the state of 2 CPUs; QUANDREL_CR3 (--cr3) is for a dump without "
                     "CPU notes");
  // The refused call must leave no driver behind, so there is no device to open.
  EXPECT_NE(device_.Open(), NO_ERROR) << "no driver";
}

TEST_F(LinearSpaceTest, TheSimulatedPcHasOneCpuWithPagingOff) {
  kestrin::InstallSource(std::make_unique<kestrin::SimulatedPc>());
  ASSERT_EQ(device_.Open(), NO_ERROR);
  ULONG count = 0;
  ASSERT_EQ(device_.QueryCpus(&count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  // Read before the space changes, to compare with the linear view: with paging off the two must
  // be equal.
  const std::vector<BYTE> physical = device_.ReadAt(0xF0000, 0x100);
  kestrin::SPACEINFO space;
  ASSERT_EQ(device_.SetSpace(0, true, &space), NO_ERROR);
  EXPECT_EQ(space.mode, kestrin::PAGING_OFF);
  EXPECT_EQ(space.last, 0xFFFFFFFFu);
  EXPECT_EQ(device_.ReadAt64(0xF0000, 0x100), physical);
  BYTE fill = 0;
  // Unheld from 16 MB to 2^64, a span of 0xFFFFFFFFFF000000 bytes, though the space's own last
  // address is 0xFFFFFFFF.
  EXPECT_EQ(device_.SpanAt(0x1000000, &fill), 0 - 0x1000000ull) << "past its 16 MB";
  EXPECT_EQ(fill, 0xFF);
  ULONGLONG out = 0;
  EXPECT_EQ(device_.Pair(kestrin::kFnLinearOf, 0xB8000, &out), NO_ERROR);
  // With paging off each linear address is its own physical address, so the lookup gives back what
  // it was asked.
  EXPECT_EQ(out, 0xB8000u);
  ULONGLONG gdt = 0;
  FARPTR ptr = 0;
  EXPECT_EQ(device_.Request(kestrin::kFnMapGdt64, &gdt, &ptr), NO_ERROR);
  EXPECT_EQ(gdt, kestrin::SimulatedPc::kGdtAddress);
  EXPECT_EQ(device_.Unmap64(gdt, ptr), NO_ERROR);
  // The source was installed without a name, and an empty one is told.
  EXPECT_EQ(std::string(device_.SourceInfo().name), "");
}

}  // namespace
