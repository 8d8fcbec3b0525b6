// Readers of the texts that QEMU's human monitor prints: the descriptor-table registers
// and the paging registers from "info registers", and the answer of "gva2gpa".
#ifndef QUANDREL_KESTRIN_QEMU_MONITOR_H
#define QUANDREL_KESTRIN_QEMU_MONITOR_H

#include <cstdint>
#include <optional>
#include <string>

#include "kestrin/memory_source.h"
#include "kestrin/page_walk.h"

namespace kestrin {

// What the driver needs of the processor's state: the linear bases and limits of the GDT
// and the IDT, whether paging (CR0 bit 31) is on, the registers that choose how linear
// addresses translate, and TR and LDTR where the text shows them.
struct CpuTables {
  uint64_t gdt_base = 0;
  uint32_t gdt_limit = 0;
  uint64_t idt_base = 0;
  uint32_t idt_limit = 0;
  bool paging = false;
  PagingRegisters registers;
  std::optional<SystemSegment> tr;
  std::optional<SystemSegment> ldtr;
};

// Reads the "GDT=" and "IDT=" fields (base, then limit), the "CR0=", "CR3=", "CR4=" and
// "EFER=" fields of an "info registers" text (32- or 64-bit form), and the selector, base and limit of its "TR ="
// and "LDT=" lines (then the flags, which are not kept); long mode is EFER bit 10 (LMA),
// clear when the text has no EFER. False when any of the others is missing, or any
// field there is is not hexadecimal or does not fit its register.
bool ParseCpuTables(const std::string& text, CpuTables* tables);

// The state of a CPU as the driver takes it from what "info registers" showed.
CpuState StateOf(const CpuTables& tables);

// Reads the physical address from a "gva2gpa" answer ("gpa: 0x11000"). False for any
// other answer, such as "Unmapped".
bool ParseGuestPhysical(const std::string& text, uint64_t* physical);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QEMU_MONITOR_H
