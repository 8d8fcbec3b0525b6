// The defaults of every source, and the in-memory source used by the driver's tests.
#include "kestrin/memory_source.h"

#include <algorithm>
#include <array>

namespace kestrin {
namespace {

// The memory behind every window of zeros.
constexpr uint64_t kZeroBlockBytes = 0x10000;
constexpr std::array<BYTE, kZeroBlockBytes> kZeros{};

}  // namespace

// The size of the view rounded to the space's last address.
ULONG MemorySource::LastAddress() const {
  return static_cast<ULONG>(kestrin::LastAddress(View().size));
}

// The view's bytes with their tail below its size; a hole to 4 GB from there on.
HostRun MemorySource::RunAt(uint64_t address) const {
  HostView view = View();
  if (address < view.size) return {view.base + address, view.size + kTailBytes - address};
  return {nullptr, kFourGb - address};
}

HostView MemorySource::View() const { return {}; }

// The lengths of the holes from address on, up to length or 4 GB.
ULONG MemorySource::UnheldRun(uint64_t address, ULONG length) const {
  const uint64_t end = std::min(address + length, kFourGb);
  uint64_t at = address;
  while (at < end) {
    HostRun run = RunAt(at);
    if (run.bytes) break;
    at += run.length;
  }
  return static_cast<ULONG>(std::min(at, end) - address);
}

HostRun PieceRun(const PieceMap& map, const BYTE* file_base, uint64_t address) {
  const Extent* extent = map.At(address);
  if (!extent) {
    uint64_t held = kFourGb;
    map.NextHeld(address, &held);
    return {nullptr, std::min(held, kFourGb) - address};
  }
  const uint64_t left = extent->end() - address;
  if (extent->kind == Extent::Kind::kZeros) return {kZeros.data(), std::min(left, kZeroBlockBytes)};
  return {file_base + extent->file_offset + (address - extent->start), left};
}

BufferSource::BufferSource(const std::vector<BYTE>& bytes) { Replace(bytes); }

// The buffer's bytes, followed by its 0xFF tail.
HostView BufferSource::View() const { return HostView{memory_.data(), size_}; }

// Keeps the mapped ranges for the test to look at; the bytes do not change with time.
void BufferSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& mapped) {
  last_mapped_ = mapped;
}

// The table address set by SetTable, or ERROR_BAD_COMMAND when none was set.
USHORT BufferSource::FindTable(DescriptorTable table, ULONG* address) {
  int i = table == DescriptorTable::kGdt ? 0 : 1;
  if (!has_table_[i]) return ERROR_BAD_COMMAND;
  *address = table_address_[i];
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
void BufferSource::SetTable(DescriptorTable table, ULONG address) {
  int i = table == DescriptorTable::kGdt ? 0 : 1;
  has_table_[i] = true;
  table_address_[i] = address;
}

}  // namespace kestrin
