// The decoded page as tables: the rows of a page from its bytes (a legacy GDT, a long-mode
// GDT with a 16-byte descriptor and a view on its upper half, a long-mode IDT, an entry
// whose bytes are absent, a 16-bit TSS), the steps by entries, and Ctrl+D's decisions.
#include "display/decoded_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/decoded_view.h"
#include "descriptor_bytes.h"

namespace {

using descriptor_bytes::Access;
using descriptor_bytes::Bytes;
using descriptor_bytes::Gate;
using descriptor_bytes::Segment;
using descriptor_bytes::System;

// The bytes of a page with entries placed at their offsets, zero elsewhere.
struct PageBytes {
  // The index is an offset from the page's address, not from the table's base, so a case whose
  // address lies inside a table puts its first entry at 0.
  std::vector<BYTE> bytes = std::vector<BYTE>(DECODED_READ_BYTES, 0);
  // One flag for each element of bytes at the same index, where a nonzero flag means that byte
  // could not be read.
  std::vector<BYTE> absent = std::vector<BYTE>(DECODED_READ_BYTES, 0);
  // Places the first size bytes of entry at offset.
  PageBytes& Put(int offset, const Bytes& entry, int size = 8) {
    // With the default size only the low 8 bytes of the 16-byte array are copied, so a long-mode
    // TSS or gate needs size 16 or it loses its bits 63:32. Nothing checks the ranges: offset +
    // size must stay within DECODED_READ_BYTES.
    std::copy(entry.begin(), entry.begin() + size, bytes.begin() + offset);
    return *this;
  }
  // Marks count bytes from offset absent.
  PageBytes& Absent(int offset, int count) {
    // Only the flags change. The data stays as Put left it, so a row shown as absent comes from
    // the flags and not from zero bytes.
    std::fill(absent.begin() + offset, absent.begin() + offset + count, BYTE{1});
    return *this;
  }
};

// A code segment of ring 0: 32-bit, or 64-bit in long mode.
Bytes Code(bool longCode) {
  Access a;
  // Binary 1011 is code, not conforming, readable and accessed, which the rows show as "x/r a".
  a.type = 0xB;
  a.g = true;
  // D and L are kept opposite because a 64-bit code segment has L set and D clear; both set is a
  // reserved combination.
  a.db = !longCode;
  a.l = longCode;
  // With G set the limit counts units of 4 KB, so 0xFFFFF becomes 0xFFFFF * 0x1000 + 0xFFF =
  // 0xFFFFFFFF in the row.
  return Segment(0, 0xFFFFF, a);
}

// The first rows of a page, address, offset, size and text.
struct RowsCase {
  const char* name;
  PageBytes page;
  // Where the page begins. An entry's number comes from its distance to the view's base: 0x110008
  // in a table at 0x110000 is selector 0008.
  PhysAddr address;
  DecodedView view;
  // May hold fewer rows than count but never more, since the test indexes the result by it.
  std::vector<DecodedRow> first;  // the page's first rows
  size_t count;                   // how many rows it has
};

// The limit is the offset of the last byte, so 0xFF stands for 0x100 bytes or 32 descriptors of 8
// bytes.
const DecodedView kLegacyGdt = {DecodedReading::GDT, 1, 0x110000, 0xFF, 0};
const DecodedView kLongGdt = {DecodedReading::GDT, 1, 0x1000, 0x7F, 1};

// Selectors are byte offsets, while IDT vectors are offsets divided by the gate size: the page at
// 0x50D0 in the IDT at 0x5000 starts at 0xD0 / 16 = vector 0D. One absent byte is enough to make a
// whole entry absent; Absent(8, 4) flags half of the second descriptor. A TSS has a fixed list of
// rows, 12 in the 16-bit layout, where the descriptor tables fill PAGE_ROWS, and a page at 0x100
// past the base of a TSS with limit 0x2B gets none.
std::vector<RowsCase> RowsCases() {
  return {
      {"a legacy GDT numbers its selectors from the table's base",
       PageBytes().Put(8, Code(false)),
       0x110008,
       kLegacyGdt,
       {{0x110008, 0, 8, "0008 null"},
        {0x110010, 8, 8, "0010 code32 x/r a  base 00000000 lim FFFFFFFF dpl0 p d g"},
        {0x110018, 16, 8, "0018 null"}},
       PAGE_ROWS},
      {"a long-mode GDT's TSS takes one row of 16 bytes",
       PageBytes().Put(0, Code(true)).Put(8, Segment(0xFFFFFE0000012000, 0x67, System(0xB)), 16),
       0x1008,
       kLongGdt,
       {{0x1008, 0, 8, "0008 code64 x/r a  base 00000000 lim FFFFFFFF dpl0 p l g"},
        {0x1010, 8, 16, "0010 tss64  busy   base FFFFFE0000012000 lim 00000067 dpl0 p"},
        {0x1020, 24, 8, "0020 null"}},
       PAGE_ROWS},
      {"a view on a descriptor's upper half shows it as such",
       PageBytes().Put(0, Bytes{0xFE, 0xFF}),  // bits 63:32 of a base: type 0, not null
       0x1018,
       kLongGdt,
       {{0x1018, 0, 8, "0018 (upper half)"}},
       PAGE_ROWS},
      {"a long-mode IDT's vectors count gates of 16 bytes",
       PageBytes().Put(16, Gate(0x10, 0xFFFFFFFF81A00B30, 1, System(0xE)), 16),
       0x5000 + 14 * 16 - 16,
       {DecodedReading::IDT, 1, 0x5000, 0xFFF, 1},
       {{0x50D0, 0, 16, "0D   null"},
        {0x50E0, 16, 16, "0E   int64  0010:FFFFFFFF81A00B30 ist1 dpl0 p"}},
       PAGE_ROWS},
      {"an entry with a byte absent says so and takes 8 bytes",
       PageBytes().Put(0, Code(false)).Absent(8, 4),
       0x110000,
       kLegacyGdt,
       {{0x110000, 0, 8, "0000 code32 x/r a  base 00000000 lim FFFFFFFF dpl0 p d g"},
        {0x110008, 8, 8, "0008 -- not present --"}},
       PAGE_ROWS},
      {"a reading without a register numbers from where it was chosen",
       PageBytes().Put(8, Code(false)),
       0x2008,
       {DecodedReading::GDT, 0, 0x2000, 0, 0},
       {{0x2008, 0, 8, "0008 null"}},
       PAGE_ROWS},
      {"a 16-bit TSS shows its named fields, one row each pair",
       PageBytes().Put(0, Bytes{0x28, 0, 0xFE, 0xFF, 0x28, 0}),
       0x111000,
       {DecodedReading::TSS, 1, 0x111000, 0x2B, 0},
       {{0x111000, 0, 2, "0000 LINK 0028"},
        {0x111002, 2, 4, "0002 SP0 FFFE       SS0 0028"}},
       12},
      {"a TSS row with a byte absent keeps its offset",
       PageBytes().Absent(4, 2),
       0x111000,
       {DecodedReading::TSS, 1, 0x111000, 0x2B, 0},
       {{0x111000, 0, 2, "0000 LINK 0000"}, {0x111002, 2, 4, "0002 -- not present --"}},
       12},
      {"a TSS seen from past its end has no rows",
       PageBytes(),
       0x111100,
       {DecodedReading::TSS, 1, 0x111000, 0x2B, 0},
       {},
       0},
  };
}

TEST(DecodedPage, RowsOfAPageFromItsBytes) {
  for (const RowsCase& c : RowsCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<DecodedRow> rows =
        DecodedRows(c.page.bytes.data(), c.page.absent.data(), c.address, c.view);
    // Must stay an ASSERT: it leaves the test when the count is wrong, so the loop below cannot
    // index past the end of rows.
    ASSERT_EQ(rows.size(), c.count);
    // Rows after the listed ones are covered by the count alone.
    for (size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(rows[i].address, c.first[i].address) << "row " << i;
      EXPECT_EQ(rows[i].offset, c.first[i].offset) << "row " << i;
      EXPECT_EQ(rows[i].sizeBytes, c.first[i].sizeBytes) << "row " << i;
      EXPECT_EQ(rows[i].text, c.first[i].text) << "row " << i;
    }
  }
}

TEST(DecodedPage, EachKeyStepsByItsEntries) {
  // The deltas are the byte steps of the hex page. A step of 1 or of 0x10 moves one entry, and the
  // larger ones move delta / 16, so 0x100 gives 16 and 0x1000 gives 256. The sign is kept, and a
  // delta that is no key's step, such as 2 or 0x20, gives 0.
  const std::pair<LONG, LONG> kSteps[] = {{1, 1},       {-1, -1},       {0x10, 1},  {-0x10, -1},
                                          {0x100, 16},  {-0x100, -16},  {0x1000, 256},
                                          {-0x1000, -256}, {2, 0},      {0x20, 0}};
  for (const auto& [delta, entries] : kSteps) EXPECT_EQ(EntriesForStep(delta), entries) << delta;
}

// A long-mode GDT of code, a 16-byte TSS, code: the bytes before and after an address.
TEST(DecodedPage, StepsOverSixteenByteDescriptorsTakeSixteen) {
  PageBytes gdt;
  // Code lies at 0-7, the TSS at 8-23 and code at 24-31. The TSS's base is below 4 GB, so its
  // upper eight bytes are all zero and would read as a null entry alone; a step back from 24 has
  // to find the descriptor that starts at 8.
  gdt.Put(0, Code(true)).Put(8, Segment(0x12000, 0x67, System(0x9)), 16).Put(24, Code(true));
  const BYTE* at0 = gdt.bytes.data();
  struct StepCase {
    const char* name;
    int at;        // the view's offset in the table
    // Negative steps go back. The expected bytes are a distance without sign, so the direction is
    // known only from here.
    LONG entries;
    BOOL longMode;
    ULONG bytes;
  };
  // Three entries forward from 0 take 8 + 16 + 8 = 32 bytes. Going back three from 8, only one
  // entry lies in the bytes given, and each of the other two counts as 8, which makes 24. In
  // legacy mode the same TSS bytes count as two slots of 8.
  const StepCase kCases[] = {
      {"forward over code", 0, 1, TRUE, 8},
      {"forward over the TSS", 8, 1, TRUE, 16},
      {"forward over three", 0, 3, TRUE, 32},
      {"back over the TSS", 24, -1, TRUE, 16},
      {"back over code", 8, -1, TRUE, 8},
      {"back over all of them", 32, -3, TRUE, 32},
      {"back past the bytes given", 8, -3, TRUE, 24},
      {"legacy mode takes 8 back", 24, -1, FALSE, 8},
      {"legacy mode takes 8 forward", 8, 1, FALSE, 8},
  };
  for (const StepCase& c : kCases) {
    // The buffer is split at the view's address into the bytes before it and the bytes from it on;
    // the two lengths add up to DECODED_READ_BYTES.
    const ULONG bytes = EntryStepBytes(at0, c.at, at0 + c.at, DECODED_READ_BYTES - c.at,
                                       c.entries, DescriptorTable::SEGMENTS, c.longMode);
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

TEST(DecodedPage, ALongModeIdtStepsSixteenEitherWay) {
  // All zero on purpose: a null gate still takes 16 bytes in a long-mode IDT, so two entries are
  // 32 bytes in both directions whatever they hold.
  const std::vector<BYTE> idt(DECODED_READ_BYTES, 0);
  const BYTE* middle = idt.data() + 128;
  EXPECT_EQ(EntryStepBytes(idt.data(), 128, middle, 128, 2, DescriptorTable::INTERRUPTS, TRUE),
            32u);
  EXPECT_EQ(EntryStepBytes(idt.data(), 128, middle, 128, -2, DescriptorTable::INTERRUPTS, TRUE),
            32u);
}

TEST(DecodedPage, TitleTextOfEachReading) {
  const std::pair<DecodedReading, std::string> kTexts[] = {
      {DecodedReading::NONE, ""},
      {DecodedReading::GDT, "GDT decoded"},
      {DecodedReading::IDT, "IDT decoded"},
      {DecodedReading::LDT, "LDT decoded"},
      {DecodedReading::TSS, "TSS decoded"}};
  for (const auto& [reading, text] : kTexts) EXPECT_EQ(DecodedTitleText(reading), text);
}

// The chosen CPU's tables as the device tells them; the LDT is null.
TABLESINFO Tables() {
  // Clearing the whole structure leaves longMode 0; a test that needs long mode sets it on its own
  // copy.
  TABLESINFO t = {};
  t.gdt = {0x110000, 0xFF, 0, 1};
  // Ends at 0x110800 + 0x7FF = 0x110FFF, directly below the TSS, so the lookup test can check the
  // border between two tables.
  t.idt = {0x110800, 0x7FF, 0, 1};
  // Base and limit are filled in although the last field is 0, so that only this field can keep
  // the LDT from being found.
  t.ldt = {0x111100, 0x3F, 0, 0};
  t.tss = {0x111000, 0x2B, 0x50, 1};
  return t;
}

TEST(DecodedView, TheTableThatHoldsAnAddress) {
  // The addresses sit on both sides of each border, because limits are inclusive: 0x1100FF still
  // belongs to the GDT and 0x110100 does not.
  const std::pair<ULONGLONG, DecodedReading> kCases[] = {
      {0x10FFFF, DecodedReading::NONE}, {0x110000, DecodedReading::GDT},
      {0x1100FF, DecodedReading::GDT},  {0x110100, DecodedReading::NONE},
      {0x110FFF, DecodedReading::IDT},  {0x111000, DecodedReading::TSS},
      {0x11102B, DecodedReading::TSS},  {0x11102C, DecodedReading::NONE},
      {0x111100, DecodedReading::NONE},  // the LDT is not present
  };
  for (const auto& [linear, reading] : kCases) {
    EXPECT_EQ(TableHolding(Tables(), linear), reading) << std::hex << linear;
  }
}

TEST(DecodedView, CtrlDTurnsEachReadingIntoTheNext) {
  using R = DecodedReading;
  struct ChoiceCase {
    R now;
    USHORT fromRegister;
    // The reading whose table holds the current address, or NONE when no table does.
    R inside;
    DecodedChoice next;
  };
  // From hex, the table around the address is chosen with its register (1); outside all tables the
  // GDT reading starts without one (0). A reading with a register goes back to hex even if the
  // address has left the table. A reading without one goes from GDT to IDT to hex, whatever table
  // the address is in.
  const ChoiceCase kCases[] = {
      {R::NONE, 0, R::GDT, {R::GDT, 1}}, {R::NONE, 0, R::IDT, {R::IDT, 1}},
      {R::NONE, 0, R::LDT, {R::LDT, 1}}, {R::NONE, 0, R::TSS, {R::TSS, 1}},
      {R::NONE, 0, R::NONE, {R::GDT, 0}}, {R::GDT, 1, R::GDT, {R::NONE, 0}},
      {R::IDT, 1, R::IDT, {R::NONE, 0}}, {R::TSS, 1, R::NONE, {R::NONE, 0}},
      {R::GDT, 0, R::NONE, {R::IDT, 0}}, {R::GDT, 0, R::IDT, {R::IDT, 0}},
      {R::IDT, 0, R::NONE, {R::NONE, 0}}, {R::IDT, 0, R::GDT, {R::NONE, 0}},
  };
  for (const ChoiceCase& c : kCases) {
    EXPECT_EQ(NextDecodedChoice(c.now, c.fromRegister, c.inside), c.next)
        << static_cast<int>(c.now) << " " << c.fromRegister << " " << static_cast<int>(c.inside);
  }
}

TEST(DecodedView, AChoiceTakesItsRegistersExtentOrItsAddress) {
  TABLESINFO tables = Tables();
  tables.longMode = 1;
  // The address 0x111010 lies inside the TSS, yet the view takes the register's base 0x111000 and
  // limit, so field offsets count from the table's start.
  EXPECT_EQ(DecodedViewFor({DecodedReading::TSS, 1}, tables, 0x111010),
            (DecodedView{DecodedReading::TSS, 1, 0x111000, 0x2B, 1}));
  // Without a register the address itself becomes the base and the limit is 0.
  EXPECT_EQ(DecodedViewFor({DecodedReading::IDT, 0}, tables, 0x2000),
            (DecodedView{DecodedReading::IDT, 0, 0x2000, 0, 1}));
  EXPECT_EQ(DecodedViewFor({DecodedReading::NONE, 0}, tables, 0x2000), HEX_VIEW);
}

TEST(DecodedView, OnlyARegistersTableIsLeftByAMove) {
  const DecodedView gdt = {DecodedReading::GDT, 1, 0x110000, 0xFF, 0};
  // The same base without a register: its limit of 0 must not be taken as an extent, so the
  // reading survives a move to 0x500000.
  const DecodedView cycled = {DecodedReading::GDT, 0, 0x110000, 0, 0};
  EXPECT_TRUE(KeepsReadingAt(gdt, 0x110000));
  EXPECT_TRUE(KeepsReadingAt(gdt, 0x1100FF));
  EXPECT_FALSE(KeepsReadingAt(gdt, 0x110100));
  EXPECT_FALSE(KeepsReadingAt(gdt, 0x10FFFF));
  EXPECT_TRUE(KeepsReadingAt(cycled, 0x500000));
  EXPECT_TRUE(KeepsReadingAt(HEX_VIEW, 0x500000));
}

}  // namespace
