// The readers of QEMU's monitor texts: descriptor-table bases, paging, gva2gpa answers.
#include "kestrin/qemu_monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// CR0 is 0x80000011: bit 31 turns paging on and bit 0 is protected mode. There is no EFER line,
// which the parser must accept and read as no long mode.
const char kProtected32[] =
    "CPU#0\r\n"
    "EAX=80000000 EBX=00007e00 ECX=00000000 EDX=00000080\r\n"
    "LDT=0000 00000000 0000ffff 00008200 DPL=0 LDT\r\n"
    "GDT=     c0001000 0000001f\r\n"
    "IDT=     c0002000 000001ff\r\n"
    "CR0=80000011 CR2=00000000 CR3=00013000 CR4=00000000\r\n";

// Bit 31 of CR0 (0x60000010) is clear, so paging is off. Both bases are 0, which is a valid answer
// here and not a sign of a missing line.
const char kRealMode[] =
    "EAX=00000000 EBX=00000000 ECX=00000000 EDX=00000663\n"
    "GDT=     00000000 0000ffff\n"
    "IDT=     00000000 000003ff\n"
    "CR0=60000010 CR2=00000000 CR3=00000000 CR4=00000000\n";

// Has neither EFER nor LDT and TR lines, so it also serves as the text that shows no segments. It
// must keep its final "\n", because the paging rows append an EFER line that has to start on a
// line of its own.
const char kLongMode[] =
    "RAX=0000000000000000 RBX=0000000000000000\n"
    "GDT=     fffffe0000001000 0000007f\n"
    "IDT=     fffffe0000000000 00000fff\n"
    "CR0=80050033 CR2=00007f1c2a3e4000 CR3=0000000102a3c000 CR4=00350ef0\n";

struct TablesCase {
  const char* name;
  const char* text;
  // When false, the fields after it are only placeholders; the loop skips them.
  bool ok;
  uint64_t gdt, idt;
  bool paging;
};

TEST(ParseCpuTables, ReadsBasesAndPaging) {
  const TablesCase cases[] = {
      {"protected mode with paging", kProtected32, true, 0xC0001000, 0xC0002000, true},
      {"real mode", kRealMode, true, 0, 0, false},
      {"long mode", kLongMode, true, 0xFFFFFE0000001000, 0xFFFFFE0000000000, true},
      {"no IDT line", "GDT=     00001000 0000001f\nCR0=00000011\n", false, 0, 0, false},
      {"no CR0", "GDT=     00001000 0000001f\nIDT=     00002000 000001ff\n", false, 0, 0, false},
      {"base not hex", "GDT=     zz001000 0000001f\nIDT= 0 0\nCR0=1\n", false, 0, 0, false},
      {"field inside a word", "XGDT=1000\nIDT=2000\nCR0=1\n", false, 0, 0, false},
      {"empty text", "", false, 0, 0, false},
  };
  for (const TablesCase& c : cases) {
    kestrin::CpuTables tables;
    // Stops at the first row with the wrong outcome, since the fields of a refused text say
    // nothing.
    ASSERT_EQ(kestrin::ParseCpuTables(c.text, &tables), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(tables.gdt_base, c.gdt) << c.name;
    EXPECT_EQ(tables.idt_base, c.idt) << c.name;
    EXPECT_EQ(tables.paging, c.paging) << c.name;
  }
}

// Long mode is bit 10 of EFER (0x400), the bit that says it is active. 0xd01 has it; 0x100 has
// only bit 8, which enables long mode without its being active, so that row expects false. A
// missing EFER line is accepted, but an unreadable one refuses the whole text.
TEST(ParseCpuTables, ReadsThePagingRegistersWithLongModeFromEfer) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // In the order CR0, CR3, CR4, long mode. CR2 stands between the first two in the text and must
    // not be taken for CR3.
    kestrin::PagingRegisters registers;
  } cases[] = {
      {"32-bit paging", kProtected32, true, {0x80000011, 0x13000, 0, false}},
      {"long mode", std::string(kLongMode) + "EFER=0000000000000d01\n", true,
       {0x80050033, 0x102a3c000, 0x350ef0, true}},
      {"EFER without LMA", std::string(kLongMode) + "EFER=0000000000000100\n", true,
       {0x80050033, 0x102a3c000, 0x350ef0, false}},
      {"EFER not hex", std::string(kLongMode) + "EFER=zz\n", false, {}},
      {"no CR3", "GDT= 1 2\nIDT= 3 4\nCR0=80000011 CR4=00000020\n", false, {}},
      {"no CR4", "GDT= 1 2\nIDT= 3 4\nCR0=80000011 CR3=00001000\n", false, {}},
  };
  for (const Case& c : cases) {
    kestrin::CpuTables tables;
    ASSERT_EQ(kestrin::ParseCpuTables(c.text, &tables), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(tables.registers.cr0, c.registers.cr0) << c.name;
    EXPECT_EQ(tables.registers.cr3, c.registers.cr3) << c.name;
    EXPECT_EQ(tables.registers.cr4, c.registers.cr4) << c.name;
    EXPECT_EQ(tables.registers.long_mode, c.registers.long_mode) << c.name;
  }
}

// The segment lines of "info registers" as QEMU 7.2 printed them for guests of ours that
// loaded LDTR and TR, in 32-bit protected mode and in long mode, and for a guest that
// never loaded them.
const char kProtected32Segments[] =
    "EIP=00007c30 EFL=00000006 [-----P-] CPL=0 II=0 A20=1 SMM=0 HLT=1\r\n"
    "CS =0008 00000000 ffffffff 00cf9a00 DPL=0 CS32 [-R-]\r\n"
    "LDT=0018 00009000 0000003f 00008200 DPL=0 LDT\r\n"
    "TR =0020 00008000 00000067 00008900 DPL=0 TSS32-avl\r\n"
    "GDT=     00007c38 00000027\r\n"
    "IDT=     00000000 000003ff\r\n"
    "CR0=00000011 CR2=00000000 CR3=00000000 CR4=00000000\r\n"
    "EFER=0000000000000000\r\n";
// The TR base 0x123458000 lies above 4 GB and the LDT base uses all 64 bits, so a reader that cut
// bases to 32 bits would fail on both.
const char kLongModeSegments[] =
    "RIP=0000000000007c7c RFL=00000086 [--S--P-] CPL=0 II=0 A20=1 SMM=0 HLT=1\r\n"
    "CS =0008 0000000000000000 ffffffff 00af9a00 DPL=0 CS64 [-R-]\r\n"
    "LDT=0018 ffff888080009000 0000003f 00008200 DPL=0 LDT\r\n"
    "TR =0028 0000000123458000 00000067 00008900 DPL=0 TSS64-avl\r\n"
    "GDT=     0000000000007c80 00000037\r\n"
    "IDT=     0000000000000000 000003ff\r\n"
    "CR0=80000011 CR2=0000000000000000 CR3=0000000000001000 CR4=00000020\r\n"
    "EFER=0000000000000500\r\n";
// Both selectors are 0 while the limits are 0xffff: the registers are shown but hold no segment,
// which differs from a text without these lines.
const char kLongModeNeverLoaded[] =
    "LDT=0000 0000000000000000 0000ffff 00008200 DPL=0 LDT\r\n"
    "TR =0000 0000000000000000 0000ffff 00008b00 DPL=0 TSS64-busy\r\n"
    "GDT=     ffff888000011000 0000001f\r\n"
    "IDT=     ffff888000012000 000001ff\r\n"
    "CR0=80000011 CR2=0000000000000000 CR3=0000000000013000 CR4=00000020\r\n"
    "EFER=0000000000000500\r\n";

TEST(ParseCpuTables, ReadsTrAndLdtrWhereTheTextShowsThem) {
  using kestrin::SystemSegment;
  using Held = std::optional<SystemSegment>;
  // Complete by itself, so the segment line a row appends decides the outcome. The "TR only" row
  // shows that this text passes.
  const std::string tables = "GDT= 1000 7f\nIDT= 2000 7ff\nCR0=11 CR3=0 CR4=0\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // nullopt stands for a line the text lacks; a null selector is still a value, {0, 0, 0xFFFF}.
    // The fields are selector, base and limit, so "0008 00001000 00000067 00008b00" gives {8,
    // 0x1000, 0x67}. The fourth word is not compared but has to be there. A selector of 10008 is
    // refused, not cut to 8.
    Held tr, ldtr;
  } cases[] = {
      {"32-bit", kProtected32Segments, true, SystemSegment{0x20, 0x8000, 0x67},
       SystemSegment{0x18, 0x9000, 0x3F}},
      {"long mode", kLongModeSegments, true, SystemSegment{0x28, 0x123458000, 0x67},
       SystemSegment{0x18, 0xFFFF888080009000, 0x3F}},
      {"never loaded", kLongModeNeverLoaded, true, SystemSegment{0, 0, 0xFFFF},
       SystemSegment{0, 0, 0xFFFF}},
      {"no segment lines", kLongMode, true, std::nullopt, std::nullopt},
      {"TR only", tables + "TR =0008 00001000 00000067 00008b00\n", true,
       SystemSegment{8, 0x1000, 0x67}, std::nullopt},
      {"a field missing", tables + "TR =0008 00001000 00000067\n", false, {}, {}},
      {"base not hex", tables + "LDT=0018 0000z000 0000003f 00008200\n", false, {}, {}},
      {"selector past 16 bits", tables + "TR =10008 00001000 00000067 00008b00\n", false, {}, {}},
      {"limit past 32 bits", tables + "TR =0008 00001000 100000067 00008b00\n", false, {}, {}},
      {"a name inside a word", tables + "XTR =0008 1 2 3\nXLDT=0018 1 2 3\n", true,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a segment read for one row cannot stand in for a line missing
    // from the next.
    kestrin::CpuTables read;
    ASSERT_EQ(kestrin::ParseCpuTables(c.text, &read), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(read.tr, c.tr) << c.name;
    EXPECT_EQ(read.ldtr, c.ldtr) << c.name;
  }
}

// A null selector and a register the text never showed get the same answer, ERROR_FILE_NOT_FOUND;
// missing GDT and IDT bases give ERROR_BAD_COMMAND instead.
TEST(TableBase, AnswersTheBaseOfARegisterThatHoldsASelector) {
  using kestrin::DescriptorTable;
  // Parsed into three times. Each state is taken before the next parse and must keep its own
  // values, as the rows look at them only after read has been overwritten.
  kestrin::CpuTables read;
  ASSERT_TRUE(kestrin::ParseCpuTables(kLongModeSegments, &read));
  const kestrin::CpuState loaded = kestrin::StateOf(read);
  ASSERT_TRUE(kestrin::ParseCpuTables(kLongModeNeverLoaded, &read));
  const kestrin::CpuState never = kestrin::StateOf(read);
  ASSERT_TRUE(kestrin::ParseCpuTables(kLongMode, &read));
  const kestrin::CpuState unknown = kestrin::StateOf(read);
  // Only TR is set here. Its base must be answered without the tables, while asking the same state
  // for the GDT fails.
  kestrin::CpuState stateless;
  stateless.tr = kestrin::SystemSegment{0x28, 0x5000, 0x67};
  struct Case {
    const char* name;
    const kestrin::CpuState& state;
    DescriptorTable table;
    USHORT rc;
    // Means something only with NO_ERROR. The IDT row succeeds with base 0, so callers must go by
    // the return code, not by a base of zero.
    uint64_t base;
  } cases[] = {
      {"TSS", loaded, DescriptorTable::kTss, NO_ERROR, 0x123458000},
      {"LDT", loaded, DescriptorTable::kLdt, NO_ERROR, 0xFFFF888080009000},
      {"GDT", loaded, DescriptorTable::kGdt, NO_ERROR, 0x7C80},
      {"IDT", loaded, DescriptorTable::kIdt, NO_ERROR, 0},
      {"null TR", never, DescriptorTable::kTss, ERROR_FILE_NOT_FOUND, 0},
      {"null LDTR", never, DescriptorTable::kLdt, ERROR_FILE_NOT_FOUND, 0},
      {"TR not shown", unknown, DescriptorTable::kTss, ERROR_FILE_NOT_FOUND, 0},
      {"LDTR not shown", unknown, DescriptorTable::kLdt, ERROR_FILE_NOT_FOUND, 0},
      {"a TR without tables", stateless, DescriptorTable::kTss, NO_ERROR, 0x5000},
      {"no tables", stateless, DescriptorTable::kGdt, ERROR_BAD_COMMAND, 0},
  };
  for (const Case& c : cases) {
    // A marker that no row expects as a base, so the last check can tell that a failed call left
    // the output alone.
    uint64_t base = 0xBAD;
    EXPECT_EQ(kestrin::TableBase(c.state, c.table, &base), c.rc) << c.name;
    EXPECT_EQ(base, c.rc == NO_ERROR ? c.base : 0xBAD) << c.name;
  }
}

// Address 0 is a valid translation, so only the return value tells it from "Unmapped". Digits must
// run to the end of the line: "0x12g4" is refused, not read as 0x12, and "0x" without digits is no
// address.
TEST(ParseGuestPhysical, ReadsOnlyATranslation) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t physical;
  };
  const Case cases[] = {
      {"gpa: 0x11000\r\n", true, 0x11000},
      {"gpa: 0x0\r\n", true, 0},
      {"gpa: 0x1fffff000\r\n", true, 0x1FFFFF000},
      {"Unmapped\r\n", false, 0},
      {"gpa: 0x\r\n", false, 0},
      {"gpa: 0x12g4\r\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t physical = 0;
    ASSERT_EQ(kestrin::ParseGuestPhysical(c.text, &physical), c.ok) << c.text;
    // After a refusal the output is not checked; here the test asks only for the false result.
    if (c.ok) {
      EXPECT_EQ(physical, c.physical) << c.text;
    }
  }
}

}  // namespace
