// The walk box's text as tables: the flags of an entry by level and mode, and whole walks
// that end at a page, at an entry not present and at an address not canonical.
#include "ui/walk_text.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/space_commands.h"

namespace {

// A bit's name depends on more than its position: bit 7 is PAT at level 1 but PS at level 2, and
// bit 63 is NX under PAE but has no name under 32-bit paging. The key is bits 59 to 62, so a top
// byte of 0x78 gives 15 and 0x08 gives 1. It shows only with pkeys set and in an entry that maps a
// page, at level 1 or with PS.
TEST(EntryFlagNames, EachBitByItsName) {
  struct Row {
    ULONGLONG entry;
    USHORT level;
    USHORT mode;
    USHORT pkeys;
    // Names stand in rising bit order; an entry of 0 gives "-".
    const char* names;
  } rows[] = {
      {0x0, 1, PAGING_LONG4, 0, "-"},
      {0x1, 4, PAGING_LONG4, 0, "P"},
      {0x67, 4, PAGING_LONG4, 0, "P RW US A D"},
      {0x1FF, 2, PAGING_LONG4, 0, "P RW US PWT PCD A D PS G"},
      {0x80, 1, PAGING_LONG4, 0, "PAT"},
      {0x8000000000000001, 1, PAGING_PAE, 0, "P NX"},
      {0x8000000000000001, 1, PAGING_32, 0, "P"},
      {0x7800000000000001, 1, PAGING_LONG4, 1, "P PK=15"},
      {0x0800000000000081, 2, PAGING_LONG5, 1, "P PS PK=1"},
      {0x0800000000000001, 2, PAGING_LONG4, 1, "P"},  // a table's entry has no key
      {0x0800000000000001, 1, PAGING_LONG4, 0, "P"},  // keys off
  };
  for (const Row& row : rows) {
    EXPECT_EQ(EntryFlagNames(row.entry, row.level, row.mode, row.pkeys), row.names)
        << std::hex << row.entry << " level " << row.level;
  }
}

// A walk and the box's text for it.
struct WalkRow {
  const char* name;
  ULONGLONG linear;
  // Filled by position. Among its members are the mode, the count of entries, the outcome, CR3,
  // the physical address and the page size, then the entries from the top table down, each with
  // its address, value and level.
  WALKINFO walk;
  const char* text;
};

// In the first row bits 39 to 47 of the linear address are 511, so the PML4E is at 0x2C0A000 + 511
// * 8 = 0x2C0AFF8; the PTE's frame 0x1000000 plus the offset 0x123 gives the physical address.
// Linear addresses and entries take 16 digits in long mode and 8 under 32-bit paging; physical
// addresses take at least 8 and grow, as 140000000 does. With paging off no page size is shown.
const WalkRow kWalks[] = {
    {"four levels to a 4 KB page",
     0xFFFFFFFF81000123,
     {PAGING_LONG4, 4, WALK_PHYSICAL, 0, 0x2C0A000, 0x1000123, 0x1000, 0, {},
      {{0x2C0AFF8, 0x2C0D067, 4, {}},
       {0x2C0DFF0, 0x2C0E067, 3, {}},
       {0x2C0E040, 0x2C0F067, 2, {}},
       {0x2C0F000, 0x8000000001000163, 1, {}}}},
     "Linear FFFFFFFF81000123\n"
     "4-level paging, CR3 0000000002C0A000\n"
     "PML4E 02C0AFF8: 0000000002C0D067 P RW US A D\n"
     "PDPTE 02C0DFF0: 0000000002C0E067 P RW US A D\n"
     "PDE   02C0E040: 0000000002C0F067 P RW US A D\n"
     "PTE   02C0F000: 8000000001000163 P RW A D G NX\n"
     "Physical 01000123, 4 KB page"},
    {"a 1 GB page above 4 GB",
     0xFFFF888040000000,
     {PAGING_LONG5, 3, WALK_PHYSICAL, 0, 0x1000, 0x140000000, 0x40000000, 0, {},
      {{0x1888, 0x2003, 5, {}}, {0x2888, 0x3003, 4, {}}, {0x3008, 0x1400000E3, 3, {}}}},
     "Linear FFFF888040000000\n"
     "5-level paging, CR3 0000000000001000\n"
     "PML5E 00001888: 0000000000002003 P RW\n"
     "PML4E 00002888: 0000000000003003 P RW\n"
     "PDPTE 00003008: 00000001400000E3 P RW A D PS\n"
     "Physical 140000000, 1 GB page"},
    {"32-bit paging stopped at the page table",
     0x00401000,
     {PAGING_32, 2, WALK_NOT_PRESENT, 1, 0x9000, 0, 0, 0, {},
      {{0x9004, 0xA027, 2, {}}, {0xA004, 0x0, 1, {}}}},
     "Linear 00401000\n"
     "32-bit paging, CR3 00009000\n"
     "PDE   00009004: 0000A027 P RW US A\n"
     "PTE   0000A004: 00000000 -\n"
     "Not present at PTE"},
    {"not canonical",
     0x0000800000000000,
     {PAGING_LONG4, 0, WALK_NON_CANONICAL, 0, 0x2C0A000, 0, 0, 0, {}, {}},
     "Linear 0000800000000000\n"
     "4-level paging, CR3 0000000002C0A000\n"
     "Not canonical"},
    {"paging off",
     0xB8000,
     {PAGING_OFF, 0, WALK_PHYSICAL, 0, 0, 0xB8000, 0, 0, {}, {}},
     "Linear 000B8000\n"
     "Paging off\n"
     "Physical 000B8000"},
    {"a 4 MB page",
     0xC0400000,
     {PAGING_32, 1, WALK_PHYSICAL, 0, 0x9000, 0x800000, 0x400000, 0, {},
      {{0x9C04, 0x800083, 2, {}}}},
     "Linear C0400000\n"
     "32-bit paging, CR3 00009000\n"
     "PDE   00009C04: 00800083 P RW PS\n"
     "Physical 00800000, 4 MB page"},
};

TEST(WalkText, EachWalkOfTheTable) {
  for (const WalkRow& row : kWalks) {
    EXPECT_EQ(WalkText(row.linear, row.walk), row.text) << row.name;
  }
}

// Blank text keeps the CPU. Otherwise the text, less the blanks around it, must be decimal digits
// alone that name an index below count: of 1 CPU, "0" is chosen and "1" refused. 4294967297 is
// 2^32 + 1, which would wrap to 1 in 32 bits and pass as one of 4 CPUs, so a number too large must
// be refused, not cut down.
TEST(ReadCpuChoice, KeepsChoosesOrRefuses) {
  struct Row {
    const char* text;
    ULONG count;
    CpuChoice choice;
  } rows[] = {
      {"", 1, {CpuChoice::Keep, 0}},          {"  ", 4, {CpuChoice::Keep, 0}},
      {"0", 1, {CpuChoice::Choose, 0}},       {"1", 1, {CpuChoice::Refuse, 0}},
      {"3", 4, {CpuChoice::Choose, 3}},       {" 2\t", 4, {CpuChoice::Choose, 2}},
      {"007", 8, {CpuChoice::Choose, 7}},     {"1 2", 4, {CpuChoice::Refuse, 0}},
      {"+1", 4, {CpuChoice::Refuse, 0}},      {"0x1", 4, {CpuChoice::Refuse, 0}},
      {"4294967297", 4, {CpuChoice::Refuse, 0}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadCpuChoice(row.text, row.count), row.choice)
        << '"' << row.text << "\" of " << row.count;
  }
}

}  // namespace
