// A memory source held in a plain buffer, the test double of the driver's sources: its
// bytes, optional descriptor tables, and a replacement of its bytes that moves the view, as
// a remapped file would. For the tests of the driver and of the program (test-only library
// kestrin_testing).
#ifndef QUANDREL_TESTS_KESTRIN_BUFFER_SOURCE_H
#define QUANDREL_TESTS_KESTRIN_BUFFER_SOURCE_H

#include <os2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrin/memory_source.h"

namespace kestrin {

class BufferSource final : public FlatSource {
 public:
  // A source over a copy of bytes.
  explicit BufferSource(const std::vector<BYTE>& bytes);
  HostView View() const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  // The table set for it, whichever CPU is asked about.
  USHORT FindTable(DescriptorTable table, size_t cpu, uint64_t* address) override;
  // The CPUs SetCpus gave; none at first.
  USHORT CountCpus(size_t* count) override;
  USHORT ReadCpu(size_t cpu, CpuState* state) override;

  // Replaces the bytes with new ones in new host memory, effective at once.
  void Replace(const std::vector<BYTE>& bytes);
  // Makes FindTable report address for table.
  void SetTable(DescriptorTable table, uint64_t address);
  // Gives the source processor state: one CPU for each state, in order.
  void SetCpus(const std::vector<CpuState>& cpus) { cpus_ = cpus; }
  // Writes bytes into the source's memory at address, as the machine would.
  void Poke(uint64_t address, const std::vector<BYTE>& bytes) {
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<ptrdiff_t>(address));
  }
  // Records what the driver has it give back; its memory stays its own.
  void Release(uint64_t address, uint64_t length) override {
    released_.push_back({address, length});
  }
  const std::vector<PhysRange>& released() const { return released_; }
  // The ranges the last Update was given.
  const std::vector<PhysRange>& last_mapped() const { return last_mapped_; }

 private:
  std::vector<BYTE> memory_;  // the bytes, then kTailBytes of 0xFF
  uint64_t size_ = 0;
  bool has_table_[2] = {false, false};
  uint64_t table_address_[2] = {0, 0};
  std::vector<PhysRange> last_mapped_;
  std::vector<CpuState> cpus_;
  std::vector<PhysRange> released_;
};

}  // namespace kestrin

#endif  // QUANDREL_TESTS_KESTRIN_BUFFER_SOURCE_H
