// The simulated PC: the built-in memory source, a believable 16 MB AT-class machine
// whose memory moves on with the platform clock.
//
//   00000000  real-mode interrupt vectors
//   00000400  BIOS data area; timer ticks since midnight at 0000046C (18.2 per second)
//   00007C00  boot sector
//   000B8000  colour text screen (80 x 25, character and attribute) with a running clock
//   000C0000  video ROM
//   000F0000  ROM BIOS: copyright text at 000FE000, reset jump at 000FFFF0, date
//             "MM/DD/YY" at 000FFFF5, model byte FC at 000FFFFE, checksum at 000FFFFF
//   00100000  kernel code; GDT at 00110000, IDT at 00110800 (286 descriptors), the
//             running task's TSS at 00111000 (TR 0050) and its LDT at 00111100 (LDTR 0048)
//   00120000  kernel data: uptime in ms, ticks, task switches, task table
//   00200000  text
//   00300000  data tables
//   00FF0000  the ROM BIOS again, at the top of the 16 MB space
// RAM is 640 KB of base memory and 3 MB of extended memory; everywhere else that nothing
// is installed reads 0xFF. The contents are a function of the platform time alone.
#ifndef QUANDREL_KESTRIN_SIMULATED_PC_H
#define QUANDREL_KESTRIN_SIMULATED_PC_H

#include <vector>

#include "kestrin/memory_source.h"

namespace kestrin {

class SimulatedPc final : public FlatSource {
 public:
  static constexpr ULONG kAddressSpace = 0x1000000;
  static constexpr ULONG kGdtAddress = 0x110000;
  static constexpr ULONG kIdtAddress = 0x110800;
  // The tables' byte limits as GDTR and IDTR hold them: 32 descriptors and 256 gates.
  static constexpr ULONG kGdtLimit = 0x00FF;
  static constexpr ULONG kIdtLimit = 0x07FF;

  // The machine as it is at platform time 0.
  SimulatedPc();

  HostView View() const override;
  // Sets the clock-driven bytes (tick count, screen clock, kernel counters) for now_ms.
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  // Its one CPU's tables, at their physical addresses (paging is off).
  USHORT FindTable(DescriptorTable table, size_t cpu, uint64_t* address) override;
  // One CPU, in protected mode with paging off, running the task whose TSS and LDT the
  // map above places.
  USHORT CountCpus(size_t* count) override;
  USHORT ReadCpu(size_t cpu, CpuState* state) override;

 private:
  void ShowTime(uint64_t now_ms);
  std::vector<BYTE> memory_;  // the 16 MB, then the 0xFF tail
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_SIMULATED_PC_H
