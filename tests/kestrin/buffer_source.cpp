// The in-memory source of the tests.
#include "tests/kestrin/buffer_source.h"

namespace kestrin {

BufferSource::BufferSource(const std::vector<BYTE>& bytes) { Replace(bytes); }

// The buffer's bytes, followed by its 0xFF tail.
HostView BufferSource::View() const { return HostView{memory_.data(), size_}; }

// Keeps the mapped ranges for the test to look at; the bytes do not change with time.
void BufferSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& mapped) {
  last_mapped_ = mapped;
}

// The table address set by SetTable, or ERROR_BAD_COMMAND when none was set.
USHORT BufferSource::FindTable(DescriptorTable table, size_t /*cpu*/, uint64_t* address) {
  int i = table == DescriptorTable::kGdt ? 0 : 1;
  if (!has_table_[i]) return ERROR_BAD_COMMAND;
  *address = table_address_[i];
  return NO_ERROR;
}

// The CPUs set by SetCpus.
USHORT BufferSource::CountCpus(size_t* count) {
  if (cpus_.empty()) return ERROR_BAD_COMMAND;
  *count = cpus_.size();
  return NO_ERROR;
}

USHORT BufferSource::ReadCpu(size_t cpu, CpuState* state) {
  if (cpu >= cpus_.size()) return ERROR_BAD_COMMAND;
  *state = cpus_[cpu];
  return NO_ERROR;
}

// Builds fresh host memory for the bytes, so the view moves as a remapped file's would.
void BufferSource::Replace(const std::vector<BYTE>& bytes) {
  std::vector<BYTE> memory(bytes);
  memory.resize(bytes.size() + kTailBytes, 0xFF);
  memory_.swap(memory);
  size_ = bytes.size();
}

// Makes the source answer the table request with address.
void BufferSource::SetTable(DescriptorTable table, uint64_t address) {
  int i = table == DescriptorTable::kGdt ? 0 : 1;
  has_table_[i] = true;
  table_address_[i] = address;
}

}  // namespace kestrin
