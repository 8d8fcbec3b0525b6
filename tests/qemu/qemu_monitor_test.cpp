// The readers of QEMU's monitor texts: descriptor-table bases, paging, gva2gpa answers.
#include "kestrin/qemu_monitor.h"

#include <gtest/gtest.h>

namespace {

const char kProtected32[] =
    "CPU#0\r\n"
    "EAX=80000000 EBX=00007e00 ECX=00000000 EDX=00000080\r\n"
    "LDT=0000 00000000 0000ffff 00008200 DPL=0 LDT\r\n"
    "GDT=     c0001000 0000001f\r\n"
    "IDT=     c0002000 000001ff\r\n"
    "CR0=80000011 CR2=00000000 CR3=00013000 CR4=00000000\r\n";

const char kRealMode[] =
    "EAX=00000000 EBX=00000000 ECX=00000000 EDX=00000663\n"
    "GDT=     00000000 0000ffff\n"
    "IDT=     00000000 000003ff\n"
    "CR0=60000010 CR2=00000000 CR3=00000000 CR4=00000000\n";

const char kLongMode[] =
    "RAX=0000000000000000 RBX=0000000000000000\n"
    "GDT=     fffffe0000001000 0000007f\n"
    "IDT=     fffffe0000000000 00000fff\n"
    "CR0=80050033 CR2=00007f1c2a3e4000 CR3=0000000102a3c000 CR4=00350ef0\n";

struct TablesCase {
  const char* name;
  const char* text;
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
    ASSERT_EQ(kestrin::ParseCpuTables(c.text, &tables), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(tables.gdt_base, c.gdt) << c.name;
    EXPECT_EQ(tables.idt_base, c.idt) << c.name;
    EXPECT_EQ(tables.paging, c.paging) << c.name;
  }
}

TEST(ParseCpuTables, ReadsThePagingRegistersWithLongModeFromEfer) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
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
    if (c.ok) {
      EXPECT_EQ(physical, c.physical) << c.text;
    }
  }
}

}  // namespace
