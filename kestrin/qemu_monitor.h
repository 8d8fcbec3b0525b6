// Readers of the texts that QEMU's human monitor prints: the descriptor-table registers
// and the paging bit from "info registers", and the answer of "gva2gpa".
#ifndef QUANDREL_KESTRIN_QEMU_MONITOR_H
#define QUANDREL_KESTRIN_QEMU_MONITOR_H

#include <cstdint>
#include <string>

namespace kestrin {

// What the driver needs of the processor's state: the linear bases of the GDT and the
// IDT and whether paging (CR0 bit 31) is on.
struct CpuTables {
  uint64_t gdt_base = 0;
  uint64_t idt_base = 0;
  bool paging = false;
};

// Reads the "GDT=", "IDT=" and "CR0=" fields of an "info registers" text (32- or 64-bit
// form). False when any of them is missing or not hexadecimal.
bool ParseCpuTables(const std::string& text, CpuTables* tables);

// Reads the physical address from a "gva2gpa" answer ("gpa: 0x11000"). False for any
// other answer, such as "Unmapped".
bool ParseGuestPhysical(const std::string& text, uint64_t* physical);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QEMU_MONITOR_H
