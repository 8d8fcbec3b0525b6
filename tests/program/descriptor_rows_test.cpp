// The descriptor decoder over a table of entries of every type in both modes, each built
// from the processor's field layout (descriptor_bytes.h), and the rows of text of each; a
// GDT stepped by entries; the TSS rows of the three layouts.
#include "display/descriptor_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "descriptor_bytes.h"

namespace {

using descriptor_bytes::Access;
using descriptor_bytes::Bytes;
using descriptor_bytes::FromDwords;
using descriptor_bytes::Gate;
using descriptor_bytes::Segment;
using descriptor_bytes::System;
using Kind = DescriptorKind;
// Besides the set of valid types, the table decides how a row's number is printed: four digits
// here, two digits and padding for kIdt.
constexpr DescriptorTable kGdt = DescriptorTable::SEGMENTS;
constexpr DescriptorTable kIdt = DescriptorTable::INTERRUPTS;

// One entry with everything expected of it. The inputs are bytes, table, longMode and number;
// kind, sizeBytes and row are what the decoder and the row text must give back.
struct Case {
  const char* name;
  // Holds 16 bytes even for an 8-byte entry, whose upper half is then unused, so the decoder can
  // read a full long-mode entry from any case.
  Bytes bytes;
  DescriptorTable table;
  BOOL longMode;
  // Printed as given and not derived from the bytes: a selector for the GDT, a vector for the IDT.
  // Selectors such as 0x13 keep their low bits in the row.
  USHORT number;
  Kind kind;
  // How far a reader must advance to reach the next entry: 8 or 16.
  int sizeBytes;
  // Compared character for character, so the blanks that align the columns are part of the
  // expectation.
  std::string row;
};

// Both halves are nonzero, so a decoder that left out the third doubleword would show
// 0000000000012000 and fail.
constexpr ULONGLONG kHighBase = 0xFFFFFE0000012000;
// The gate stores this in three pieces: 0B30 and 81A0 in the first two doublewords, FFFFFFFF in
// the third.
constexpr ULONGLONG kHighOffset = 0xFFFFFFFF81A00B30;

// The entries go through both tables in both modes, because the same type bits change meaning with
// them: type 9 is a tss32 of 8 bytes in a legacy GDT, a tss64 of 16 bytes in a long-mode GDT, and
// reserved in an IDT. A new case needs the number and the row to agree, as the row repeats the
// number.
const std::vector<Case>& Cases() {
  // Built once, on the first call, and returned by reference. Some expected values are derived: a
  // limit of 0x0FFFF with G set is 0x0FFFF * 0x1000 + 0xFFF = 0x0FFFFFFF, and a limit of 0 becomes
  // 0xFFF. A reserved row prints S above the four type bits, so a code segment of type 0xB in the
  // IDT shows as 1B. A 64-bit gate keeps only the low three bits of its low byte as IST, so 0xFF
  // shows ist7. The upper half is recognised only in the long-mode GDT; similar bytes in the IDT
  // are reserved type 00.
  static const std::vector<Case> cases = {
      // Outside long mode, the GDT: code and data segments.
      {"null", {}, kGdt, 0, 0x00, Kind::NULL_ENTRY, 8, "0000 null"},
      {"flat code32", Segment(0, 0xFFFFF, {.type = 0xB, .g = true, .db = true}), kGdt, 0,
       0x08, Kind::CODE, 8, "0008 code32 x/r a  base 00000000 lim FFFFFFFF dpl0 p d g"},
      {"code16 execute-only conforming, byte limit",
       Segment(0x12345678, 0xABCDE, {.dpl = 3, .type = 0xC}), kGdt, 0, 0x13, Kind::CODE, 8,
       "0013 code16 x c    base 12345678 lim 000ABCDE dpl3 p"},
      {"code32 readable conforming accessed",
       Segment(0x00C00000, 0x000FF, {.dpl = 1, .type = 0xF, .g = true, .db = true}), kGdt, 0,
       0x18, Kind::CODE, 8, "0018 code32 x/r ca base 00C00000 lim 000FFFFF dpl1 p d g"},
      {"L is ignored outside long mode",
       Segment(0, 0xFFFF, {.type = 0xA, .l = true}), kGdt, 0, 0x20, Kind::CODE, 8,
       "0020 code16 x/r    base 00000000 lim 0000FFFF dpl0 p l"},
      {"data32 read/write accessed, 4 KB units",
       Segment(0x00400000, 0x0FFFF, {.type = 0x3, .g = true, .db = true}), kGdt, 0, 0x28,
       Kind::DATA, 8, "0028 data32 r/w a  base 00400000 lim 0FFFFFFF dpl0 p b g"},
      {"data16 read-only expand-down, absent, AVL",
       Segment(0x00010000, 0x00FFF, {.p = false, .dpl = 2, .type = 0x4, .avl = true}), kGdt,
       0, 0x30, Kind::DATA, 8, "0030 data16 r e    base 00010000 lim 00000FFF dpl2 avl"},
      {"data32 stack expand-down accessed",
       Segment(0xFFFFF000, 0x00001, {.type = 0x7, .db = true}), kGdt, 0, 0x38, Kind::DATA,
       8, "0038 data32 r/w ea base FFFFF000 lim 00000001 dpl0 p b"},
      // Outside long mode, the GDT: every system type.
      {"reserved 0", Segment(0x1000, 0xFF, System(0x0)), kGdt, 0, 0x40, Kind::RESERVED, 8,
       "0040 reserved type 00"},
      {"tss16 available", Segment(0x00012340, 0x2B, System(0x1)), kGdt, 0, 0x48,
       Kind::TSS16_AVAILABLE, 8, "0048 tss16  avail  base 00012340 lim 0000002B dpl0 p"},
      {"ldt", Segment(0x00012000, 0x57, System(0x2)), kGdt, 0, 0x50, Kind::LDT, 8,
       "0050 ldt           base 00012000 lim 00000057 dpl0 p"},
      {"tss16 busy", Segment(0x00012340, 0x2B, System(0x3)), kGdt, 0, 0x58,
       Kind::TSS16_BUSY, 8, "0058 tss16  busy   base 00012340 lim 0000002B dpl0 p"},
      {"call16 with parameters", Gate(0x0008, 0x1234, 2, System(0x4, 3)), kGdt, 0, 0x60,
       Kind::CALL_GATE16, 8, "0060 call16 0008:1234 parm 2 dpl3 p"},
      {"task gate", Gate(0x0030, 0, 0, System(0x5)), kGdt, 0, 0x68, Kind::TASK_GATE, 8,
       "0068 task   0030 dpl0 p"},
      {"int16", Gate(0x0008, 0x5678, 0, System(0x6)), kGdt, 0, 0x70,
       Kind::INTERRUPT_GATE16, 8, "0070 int16  0008:5678 dpl0 p"},
      {"trap16", Gate(0x0008, 0x9ABC, 0, System(0x7)), kGdt, 0, 0x78, Kind::TRAP_GATE16, 8,
       "0078 trap16 0008:9ABC dpl0 p"},
      {"reserved 8", Segment(0x1000, 0xFF, System(0x8)), kGdt, 0, 0x80, Kind::RESERVED, 8,
       "0080 reserved type 08"},
      {"tss32 available, 4 KB units, AVL",
       Segment(0xC0345000, 0x00000, {.dpl = 0, .s = false, .type = 0x9, .g = true,
                                     .avl = true}),
       kGdt, 0, 0x88, Kind::TSS32_AVAILABLE, 8,
       "0088 tss32  avail  base C0345000 lim 00000FFF dpl0 p avl g"},
      {"tss32 shows no D/B or L, which it does not have",
       Segment(0x00345000, 0x67, {.s = false, .type = 0x9, .db = true, .l = true}), kGdt, 0,
       0x8B, Kind::TSS32_AVAILABLE, 8, "008B tss32  avail  base 00345000 lim 00000067 dpl0 p"},
      {"reserved A", Segment(0x1000, 0xFF, System(0xA)), kGdt, 0, 0x90, Kind::RESERVED, 8,
       "0090 reserved type 0A"},
      {"tss32 busy", Segment(0x00345000, 0x67, System(0xB)), kGdt, 0, 0x98,
       Kind::TSS32_BUSY, 8, "0098 tss32  busy   base 00345000 lim 00000067 dpl0 p"},
      {"call32 with the most parameters", Gate(0x001B, 0xC0101234, 31, System(0xC, 3)), kGdt,
       0, 0xA3, Kind::CALL_GATE32, 8, "00A3 call32 001B:C0101234 parm 31 dpl3 p"},
      {"reserved D", Segment(0x1000, 0xFF, System(0xD)), kGdt, 0, 0xA8, Kind::RESERVED, 8,
       "00A8 reserved type 0D"},
      {"int32", Gate(0x0008, 0xC0105678, 0, System(0xE)), kGdt, 0, 0xB0,
       Kind::INTERRUPT_GATE32, 8, "00B0 int32  0008:C0105678 dpl0 p"},
      {"trap32, absent", Gate(0x0008, 0xC0109ABC, 0, {.p = false, .s = false, .type = 0xF}),
       kGdt, 0, 0xB8, Kind::TRAP_GATE32, 8, "00B8 trap32 0008:C0109ABC dpl0"},
      // Outside long mode, the IDT: gates only.
      {"idt null", {}, kIdt, 0, 0x00, Kind::NULL_ENTRY, 8, "00   null"},
      {"idt int32", Gate(0x0008, 0xC0101234, 0, System(0xE)), kIdt, 0, 0x0E,
       Kind::INTERRUPT_GATE32, 8, "0E   int32  0008:C0101234 dpl0 p"},
      {"idt trap32 for user", Gate(0x0008, 0xC0105000, 0, System(0xF, 3)), kIdt, 0, 0x80,
       Kind::TRAP_GATE32, 8, "80   trap32 0008:C0105000 dpl3 p"},
      {"idt task gate", Gate(0x0050, 0, 0, System(0x5)), kIdt, 0, 0x08, Kind::TASK_GATE, 8,
       "08   task   0050 dpl0 p"},
      {"idt int16", Gate(0x0008, 0x0100, 0, System(0x6)), kIdt, 0, 0x20,
       Kind::INTERRUPT_GATE16, 8, "20   int16  0008:0100 dpl0 p"},
      {"idt trap16", Gate(0x0008, 0x0200, 0, System(0x7)), kIdt, 0, 0x21, Kind::TRAP_GATE16,
       8, "21   trap16 0008:0200 dpl0 p"},
      {"idt holds no call gate", Gate(0x0008, 0x1000, 0, System(0xC)), kIdt, 0, 0x30,
       Kind::RESERVED, 8, "30   reserved type 0C"},
      {"idt holds no TSS", Segment(0x1000, 0x67, System(0x9)), kIdt, 0, 0x31,
       Kind::RESERVED, 8, "31   reserved type 09"},
      {"idt holds no code", Segment(0, 0xFFFFF, {.type = 0xB}), kIdt, 0, 0xFF,
       Kind::RESERVED, 8, "FF   reserved type 1B"},
      // Long mode, the GDT: the kernel's segments as QEMU shows them (00af9b00 and so on).
      {"long code64", FromDwords(0x0000FFFF, 0x00AF9B00), kGdt, 1, 0x10, Kind::CODE, 8,
       "0010 code64 x/r a  base 00000000 lim FFFFFFFF dpl0 p l g"},
      {"long compatibility code32", FromDwords(0x0000FFFF, 0x00CFFB00), kGdt, 1, 0x23,
       Kind::CODE, 8, "0023 code32 x/r a  base 00000000 lim FFFFFFFF dpl3 p d g"},
      {"long data", FromDwords(0x0000FFFF, 0x00CF9300), kGdt, 1, 0x18, Kind::DATA, 8,
       "0018 data32 r/w a  base 00000000 lim FFFFFFFF dpl0 p b g"},
      // Long mode, the GDT: every system type.
      {"long upper half", FromDwords(0xFFFFFE00, 0), kGdt, 1, 0x48, Kind::UPPER_HALF, 8,
       "0048 (upper half)"},
      {"long reserved 1", Segment(0x1000, 0x2B, System(0x1)), kGdt, 1, 0x50, Kind::RESERVED,
       8, "0050 reserved type 01"},
      {"long ldt", Segment(kHighBase, 0xFFF, System(0x2)), kGdt, 1, 0x58, Kind::LDT, 16,
       "0058 ldt           base FFFFFE0000012000 lim 00000FFF dpl0 p"},
      {"long reserved 3", Segment(0x1000, 0x2B, System(0x3)), kGdt, 1, 0x60, Kind::RESERVED,
       8, "0060 reserved type 03"},
      {"long reserved 4", Gate(0x08, 0x1000, 0, System(0x4)), kGdt, 1, 0x68, Kind::RESERVED,
       8, "0068 reserved type 04"},
      {"long reserved 5", Gate(0x08, 0, 0, System(0x5)), kGdt, 1, 0x70, Kind::RESERVED, 8,
       "0070 reserved type 05"},
      {"long reserved 6", Gate(0x08, 0x1000, 0, System(0x6)), kGdt, 1, 0x78, Kind::RESERVED,
       8, "0078 reserved type 06"},
      {"long reserved 7", Gate(0x08, 0x1000, 0, System(0x7)), kGdt, 1, 0x80, Kind::RESERVED,
       8, "0080 reserved type 07"},
      {"long reserved 8", Segment(0x1000, 0xFF, System(0x8)), kGdt, 1, 0x88, Kind::RESERVED,
       8, "0088 reserved type 08"},
      {"long tss64 available", Segment(0xFFFFFE0000003000, 0x67, System(0x9)), kGdt, 1, 0x40,
       Kind::TSS64_AVAILABLE, 16, "0040 tss64  avail  base FFFFFE0000003000 lim 00000067 dpl0 p"},
      {"long reserved A", Segment(0x1000, 0xFF, System(0xA)), kGdt, 1, 0x90, Kind::RESERVED,
       8, "0090 reserved type 0A"},
      {"long tss64 busy, AVL", Segment(kHighBase, 0x2067,
                                       {.s = false, .type = 0xB, .avl = true}),
       kGdt, 1, 0x98, Kind::TSS64_BUSY, 16,
       "0098 tss64  busy   base FFFFFE0000012000 lim 00002067 dpl0 p avl"},
      {"long call64", Gate(0x0010, 0xFFFFFFFF81000000, 0, System(0xC, 3)), kGdt, 1, 0xA8,
       Kind::CALL_GATE64, 16, "00A8 call64 0010:FFFFFFFF81000000 dpl3 p"},
      {"long reserved D", Segment(0x1000, 0xFF, System(0xD)), kGdt, 1, 0xB8, Kind::RESERVED,
       8, "00B8 reserved type 0D"},
      {"long int64 in the GDT", Gate(0x0010, kHighOffset, 0, System(0xE)), kGdt, 1, 0xC0,
       Kind::INTERRUPT_GATE64, 16, "00C0 int64  0010:FFFFFFFF81A00B30 ist0 dpl0 p"},
      {"long trap64 in the GDT", Gate(0x0010, kHighOffset, 0, System(0xF)), kGdt, 1, 0xD0,
       Kind::TRAP_GATE64, 16, "00D0 trap64 0010:FFFFFFFF81A00B30 ist0 dpl0 p"},
      // Long mode, the IDT: 16 bytes an entry.
      {"long idt null", {}, kIdt, 1, 0x00, Kind::NULL_ENTRY, 16, "00   null"},
      {"long idt int64 on a stack of its own", Gate(0x0010, kHighOffset, 1, System(0xE)),
       kIdt, 1, 0x0E, Kind::INTERRUPT_GATE64, 16,
       "0E   int64  0010:FFFFFFFF81A00B30 ist1 dpl0 p"},
      {"long idt IST in three bits", Gate(0x0010, kHighOffset, 0xFF, System(0xE)), kIdt, 1,
       0x02, Kind::INTERRUPT_GATE64, 16, "02   int64  0010:FFFFFFFF81A00B30 ist7 dpl0 p"},
      {"long idt trap64 for user", Gate(0x0010, 0xFFFFFFFF81A01000, 0, System(0xF, 3)), kIdt,
       1, 0x03, Kind::TRAP_GATE64, 16, "03   trap64 0010:FFFFFFFF81A01000 ist0 dpl3 p"},
      {"long idt holds no task gate", Gate(0x0050, 0, 0, System(0x5)), kIdt, 1, 0x08,
       Kind::RESERVED, 16, "08   reserved type 05"},
      {"long idt holds no call gate", Gate(0x0010, kHighOffset, 0, System(0xC)), kIdt, 1,
       0x09, Kind::RESERVED, 16, "09   reserved type 0C"},
      {"long idt holds no upper half", FromDwords(0xFFFFFFFF, 0), kIdt, 1, 0x0A,
       Kind::RESERVED, 16, "0A   reserved type 00"},
  };
  return cases;
}

TEST(DescriptorRowsTest, EveryCaseDecodesToItsKindSizeAndRow) {
  for (const Case& c : Cases()) {
    // Names the case in each failure below, which matters as the checks are EXPECTs and the loop
    // goes on to the remaining cases.
    SCOPED_TRACE(c.name);
    const DescriptorFields f = DecodeDescriptor(c.bytes.data(), c.table, c.longMode);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.sizeBytes, c.sizeBytes);
    // The text is made from the decoded fields alone, with the number and the table added, so a
    // wrong row with the right kind points to the fields or the formatting.
    const std::string row = DescriptorRowText(c.number, c.table, f);
    EXPECT_EQ(row, c.row);
    // A row longer than the cells set aside for it would not fit the page, whatever its text.
    EXPECT_LE(row.size(), static_cast<size_t>(DESCRIPTOR_ROW_CELLS));
  }
}

// The fields that a row shows only in part: the base's and the limit's pieces, each flag.
TEST(DescriptorRowsTest, SegmentFieldsComeFromTheirBits) {
  // The digits all differ, so pieces put together in the wrong order show up. Base A1B2C3D4 is
  // split into C3D4, B2 and A1, and limit 5E6F7 into E6F7 and 5, which makes the doublewords
  // C3D4E6F7 and A155D6B2. Type 6 is binary 0110: data, expand-down, writable, not accessed.
  const Bytes bytes = Segment(0xA1B2C3D4, 0x5E6F7,
                              {.dpl = 2, .type = 0x6, .g = false, .db = true, .avl = true});
  const DescriptorFields f = DecodeDescriptor(bytes.data(), kGdt, 0);
  EXPECT_EQ(f.base, 0xA1B2C3D4u);
  // G is clear, so the limit stays in bytes as stored and is not scaled by 4 KB.
  EXPECT_EQ(f.limit, 0x5E6F7u);
  EXPECT_EQ(f.dpl, 2);
  EXPECT_TRUE(f.present);
  EXPECT_TRUE(f.writable);
  EXPECT_TRUE(f.expandDown);
  EXPECT_FALSE(f.accessed);
  EXPECT_TRUE(f.defaultBig);
  EXPECT_TRUE(f.available);
  EXPECT_FALSE(f.granular);
  EXPECT_FALSE(f.longCode);
  // Follows from D/B: set means 32 bits, clear means 16.
  EXPECT_EQ(f.widthBits, 32);
}

// Long mode: a GDT as a 64-bit kernel lays it out, stepped by the size of each entry, shows
// one row per descriptor and never a TSS's upper half as an entry of its own.
TEST(DescriptorRowsTest, ALongModeGdtSteppedByEntries) {
  // Each slot has 16 bytes whatever its entry needs; the loop below cuts it to its real size.
  const std::vector<Bytes> slots = {
      {},
      FromDwords(0x0000FFFF, 0x00AF9B00),
      FromDwords(0x0000FFFF, 0x00CF9300),
      Segment(0xFFFFFE0000003000, 0x67, System(0x9)),
      Segment(kHighBase, 0xFFF, System(0x2)),
  };
  std::vector<BYTE> table;
  for (const Bytes& slot : slots) {
    // The decoder's own size decides how much of the slot goes in. The null, code and data entries
    // give 8 bytes each and the TSS and LDT 16 each, so the table has 3 * 8 + 2 * 16 = 0x38 bytes.
    const int size = DecodeDescriptor(slot.data(), kGdt, 1).sizeBytes;
    table.insert(table.end(), slot.begin(), slot.begin() + size);
  }
  // The eight added bytes are zero and make the size 0x40. They stand for memory past the table
  // and must not become a row.
  table.resize(table.size() + 8);  // what follows the table's last entry
  std::vector<std::string> rows;
  // The strict comparison ends the walk at the added bytes: the LDT at 0x28 is still read, then at
  // is 0x38 and 0x38 + 8 is not below 0x40. With <= the zero bytes would give a sixth row.
  for (size_t at = 0; at + 8 < table.size();) {
    const DescriptorFields f = DecodeDescriptor(table.data() + at, kGdt, 1);
    // The offset in the table serves as the selector, as it does for a GDT entry with its low
    // three bits clear.
    rows.push_back(DescriptorRowText(static_cast<USHORT>(at), kGdt, f));
    // Advancing by the entry's own size goes from the TSS at 0x18 to the LDT at 0x28. A fixed step
    // of 8 would stop at 0x20 and show the TSS's upper half.
    at += f.sizeBytes;
  }
  const std::vector<std::string> expected = {
      "0000 null",
      "0008 code64 x/r a  base 00000000 lim FFFFFFFF dpl0 p l g",
      "0010 data32 r/w a  base 00000000 lim FFFFFFFF dpl0 p b g",
      "0018 tss64  avail  base FFFFFE0000003000 lim 00000067 dpl0 p",
      "0028 ldt           base FFFFFE0000012000 lim 00000FFF dpl0 p",
  };
  EXPECT_EQ(rows, expected);
  // Read from the slot after the TSS's first eight bytes, that slot is its upper half.
  EXPECT_EQ(DecodeDescriptor(table.data() + 0x20, kGdt, 1).kind, Kind::UPPER_HALF);
}

// Writes value's low bytes little-endian at offset of tss.
void Put(std::vector<BYTE>* tss, int offset, ULONGLONG value, int bytes) {
  // The lowest byte goes first, so 0xC0400000 is stored as 00 00 40 C0. The caller keeps offset +
  // bytes within the vector, and bytes at 8 or less so that the shift stays below the width of
  // value.
  for (int i = 0; i < bytes; ++i) (*tss)[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

// A 32-bit TSS whose fields all differ, in the layout the processor reads.
std::vector<BYTE> Tss32() {
  // The size 0x68 is the whole fixed part of a 32-bit TSS. A selector fills only two bytes of its
  // four-byte slot, so reading SS0 too wide would give EEEE0010 instead of 0010.
  std::vector<BYTE> tss(0x68, 0xEE);  // reserved bytes that no row may show
  Put(&tss, 0x00, 0x0028, 2);
  Put(&tss, 0x04, 0xC0400000, 4);
  Put(&tss, 0x08, 0x0010, 2);
  Put(&tss, 0x0C, 0x00011000, 4);
  Put(&tss, 0x10, 0x0019, 2);
  Put(&tss, 0x14, 0x00012000, 4);
  Put(&tss, 0x18, 0x002A, 2);
  Put(&tss, 0x1C, 0x00345000, 4);
  Put(&tss, 0x20, 0x08048000, 4);
  Put(&tss, 0x24, 0x00000202, 4);
  // The general registers fill 0x28-0x47 in the processor's order EAX, ECX, EDX, EBX, ESP, EBP,
  // ESI, EDI. The last digit of each value is its place in that order, so swapped registers are
  // seen at once.
  for (int i = 0; i < 8; ++i) Put(&tss, 0x28 + 4 * i, 0xA0000000 + i, 4);
  // ES, CS, SS, DS, FS and GS, four bytes apart but two bytes wide: i = 1 puts 0x28 at 0x4C, which
  // is CS.
  for (int i = 0; i < 6; ++i) Put(&tss, 0x48 + 4 * i, 0x0020 + 8 * i, 2);
  Put(&tss, 0x60, 0x0048, 2);
  // The debug trap flag is the lowest bit of the word at 0x64, shown as "T 01"; the next line
  // clears the rest of that word.
  Put(&tss, 0x64, 0x01, 1);
  Put(&tss, 0x65, 0x00, 1);
  // The I/O map's offset from the TSS's base. Here it points just past the 0x68 bytes.
  Put(&tss, 0x66, 0x0068, 2);
  return tss;
}

// Used by two tests: whole for a full TSS, and by its first rows for a shortened one. The rows
// must therefore stay in the order of their offsets, each beginning with the offset of its first
// field.
const std::vector<std::string> kTss32Rows = {
    "0000 LINK 0028",
    "0004 ESP0 C0400000  SS0 0010",
    "000C ESP1 00011000  SS1 0019",
    "0014 ESP2 00012000  SS2 002A",
    "001C CR3 00345000",
    "0020 EIP 08048000   EFLAGS 00000202",
    "0028 EAX A0000000   ECX A0000001",
    "0030 EDX A0000002   EBX A0000003",
    "0038 ESP A0000004   EBP A0000005",
    "0040 ESI A0000006   EDI A0000007",
    "0048 ES 0020        CS 0028",
    "0050 SS 0030        DS 0038",
    "0058 FS 0040        GS 0048",
    "0060 LDT 0048",
    "0064 T 01           I/O map 0068",
};

TEST(DescriptorRowsTest, Tss32RowsNameEachField) {
  const std::vector<BYTE> tss = Tss32();
  EXPECT_EQ(TssRows(tss.data(), static_cast<int>(tss.size()), TssLayout::TSS32), kTss32Rows);
}

TEST(DescriptorRowsTest, Tss64RowsNameEachField) {
  // The bytes at 0x00-0x03, 0x1C-0x23 and 0x5C-0x65 are not written below and keep 0xEE, so a
  // field read from a reserved place shows it.
  std::vector<BYTE> tss(0x68, 0xEE);
  // The 64-bit stack pointers start at offset 4 and are not aligned to 8 bytes.
  Put(&tss, 0x04, 0xFFFFC90000004000, 8);
  // A field that holds zero still gets its row; rows depend on the layout and the size, not on the
  // values.
  Put(&tss, 0x0C, 0x0000000000000000, 8);
  Put(&tss, 0x14, 0x00007FFFFFFFE000, 8);
  // IST1 to IST7 follow each other from 0x24 in steps of 8. The last, i = 6, lies at 0x54 and
  // holds FFFFFE0000016000.
  for (int i = 0; i < 7; ++i) Put(&tss, 0x24 + 8 * i, 0xFFFFFE0000010000 + 0x1000 * i, 8);
  Put(&tss, 0x66, 0x0068, 2);
  const std::vector<std::string> expected = {
      "0004 RSP0 FFFFC90000004000",
      "000C RSP1 0000000000000000",
      "0014 RSP2 00007FFFFFFFE000",
      "0024 IST1 FFFFFE0000010000  IST2 FFFFFE0000011000",
      "0034 IST3 FFFFFE0000012000  IST4 FFFFFE0000013000",
      "0044 IST5 FFFFFE0000014000  IST6 FFFFFE0000015000",
      "0054 IST7 FFFFFE0000016000",
      "0066 I/O map 0068",
  };
  const std::vector<std::string> rows = TssRows(tss.data(), static_cast<int>(tss.size()), TssLayout::TSS64);
  EXPECT_EQ(rows, expected);
  // Checked here because two 16-digit values share a row: an IST pair takes 49 characters.
  for (const std::string& row : rows) EXPECT_LE(row.size(), size_t{DESCRIPTOR_ROW_CELLS});
}

TEST(DescriptorRowsTest, Tss16RowsNameEachField) {
  // Each word holds 0x1100 plus its offset, so a field read at a wrong offset shows.
  std::vector<BYTE> tss(0x2C, 0xEE);
  // Fills all 22 words and leaves no 0xEE behind. The word at 0x0E holds 110E, for example, so the
  // row at 000E must show IP 110E.
  for (int offset = 0; offset < 0x2C; offset += 2) Put(&tss, offset, 0x1100 + offset, 2);
  // LINK and LDT stand alone and the ten rows between them hold two words each: 2 + 10 * 2 = 22,
  // the whole of the 0x2C bytes.
  const std::vector<std::string> expected = {
      "0000 LINK 1100",
      "0002 SP0 1102       SS0 1104",
      "0006 SP1 1106       SS1 1108",
      "000A SP2 110A       SS2 110C",
      "000E IP 110E        FLAGS 1110",
      "0012 AX 1112        CX 1114",
      "0016 DX 1116        BX 1118",
      "001A SP 111A        BP 111C",
      "001E SI 111E        DI 1120",
      "0022 ES 1122        CS 1124",
      "0026 SS 1126        DS 1128",
      "002A LDT 112A",
  };
  EXPECT_EQ(TssRows(tss.data(), static_cast<int>(tss.size()), TssLayout::TSS16), expected);
}

TEST(DescriptorRowsTest, TheTssLayoutFollowsTheModeAndTheLimit) {
  struct LayoutCase {
    ULONG limit;
    BOOL longMode;
    TssLayout layout;
  };
  // Outside long mode the limit decides: 0x67 is the last byte of the 0x68 a 32-bit TSS needs, so
  // 0x66 is one byte short and is read as 16-bit, while a larger limit such as 0x2067 stays
  // 32-bit. In long mode the limit does not matter, and even 0x2B gives the 64-bit layout.
  const LayoutCase kCases[] = {
      {0x2B, FALSE, TssLayout::TSS16}, {0x66, FALSE, TssLayout::TSS16},
      {0x67, FALSE, TssLayout::TSS32}, {0x2067, FALSE, TssLayout::TSS32},
      {0x2B, TRUE, TssLayout::TSS64},  {0x67, TRUE, TssLayout::TSS64},
  };
  for (const LayoutCase& c : kCases) {
    EXPECT_EQ(TssLayoutFor(c.limit, c.longMode), c.layout) << c.limit << " " << c.longMode;
  }
}

TEST(DescriptorRowsTest, AnAbsentEntryKeepsItsNumber) {
  // The text after the number starts in the same column for both tables: "0018 " and "0E   " are
  // each five characters.
  EXPECT_EQ(AbsentDescriptorRowText(0x0018, DescriptorTable::SEGMENTS), "0018 -- not present --");
  EXPECT_EQ(AbsentDescriptorRowText(0x0E, DescriptorTable::INTERRUPTS), "0E   -- not present --");
}

// A TSS shorter than its layout shows the rows whose fields it holds whole.
TEST(DescriptorRowsTest, AShortTssShowsTheRowsItHolds) {
  struct Short {
    // A count of bytes, one more than the limit of the same TSS.
    int sizeBytes;
    size_t rows;
  };
  // A row appears only when its last field is whole. The second row has ESP0 at 4-7 and SS0 at
  // 8-9, so 0x09 bytes still give one row and 0x0A give two. At 0x67 the I/O map word at 0x66
  // lacks its second byte, and the last row, T included, is left out.
  const Short kShort[] = {{0, 0}, {1, 0}, {2, 1}, {0x09, 1}, {0x0A, 2}, {0x20, 5},
                          {0x67, 14}, {0x68, 15}};
  // The buffer stays complete for each case and only the size passed changes, so a row that
  // ignored the size would show real values and make the result too long.
  const std::vector<BYTE> tss = Tss32();
  for (const Short& s : kShort) {
    SCOPED_TRACE(s.sizeBytes);
    const std::vector<std::string> rows = TssRows(tss.data(), s.sizeBytes, TssLayout::TSS32);
    // The expected rows are the first s.rows of the full list: shortening drops rows from the end
    // and never alters the ones that remain.
    EXPECT_EQ(rows, std::vector<std::string>(kTss32Rows.begin(), kTss32Rows.begin() + s.rows));
  }
}

}  // namespace
