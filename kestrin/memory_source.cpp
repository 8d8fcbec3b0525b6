// The runs of the two kinds of source, and the bytes they do not store.
#include "kestrin/memory_source.h"

#include <algorithm>
#include <cstring>

namespace kestrin {

// Describes physical memory as runs, each either stored host bytes or a fill value, and supplies
// the fallbacks for sources without processor state or snapshots of their own. The two RunAt
// versions derive a run afresh from the source's current view or pieces, and nothing is cached
// here. The unheld queries join such runs through StoredNoneOf, while WriteRun turns one into
// bytes.
void WriteRun(const HostRun& run, uint64_t n, BYTE* out) {
  if (run.bytes) {
    std::memcpy(out, run.bytes, n);
  } else {
    std::memset(out, run.fill, n);
  }
}

USHORT MemorySource::FindTable(DescriptorTable /*table*/, size_t /*cpu*/, uint64_t* /*address*/) {
  return ERROR_BAD_COMMAND;
}

USHORT TableBase(const CpuState& state, DescriptorTable table, uint64_t* base) {
  if (table == DescriptorTable::kGdt || table == DescriptorTable::kIdt) {
    if (!state.has_tables) return ERROR_BAD_COMMAND;
    *base = table == DescriptorTable::kGdt ? state.gdt_base : state.idt_base;
    return NO_ERROR;
  }
  const std::optional<SystemSegment>& held = table == DescriptorTable::kTss ? state.tr : state.ldtr;
  constexpr uint16_t kRequestedPrivilege = 3;
  // Masking off the low two bits makes selectors 0 to 3 all null; 4 passes, since its table bit is
  // kept.
  if (!held || (held->selector & ~kRequestedPrivilege) == 0) return ERROR_FILE_NOT_FOUND;
  *base = held->base;
  return NO_ERROR;
}

USHORT MemorySource::CountCpus(size_t* /*count*/) { return ERROR_BAD_COMMAND; }

USHORT MemorySource::ReadCpu(size_t /*cpu*/, CpuState* /*state*/) { return ERROR_BAD_COMMAND; }

bool MemorySource::BeginOwnSnapshot(int /*fd*/, std::string* why) {
  *why = "the source does not write snapshots itself";
  return false;
}

OwnSnapshotProgress MemorySource::PollOwnSnapshot(std::string* why) {
  *why = "the source does not write snapshots itself";
  // The default state is kFailed, so an empty value reports failure.
  return {};
}

uint64_t MemorySource::UnheldSpan(uint64_t address, BYTE* fill) const {
  const HostRun run = RunAt(address);
  if (run.bytes) return 0;
  *fill = run.fill;
  const uint64_t first = std::min(run.length, kSpaceEnd - address);
  // Only runs with the first one's fill are joined: a hole followed by unstored zeros ends where
  // the zeros begin.
  return first + StoredNoneOf(address + first, run.fill, kSpaceEnd);
}

uint64_t MemorySource::UnheldRun(uint64_t address, uint64_t length) const {
  return StoredNoneOf(address, 0xFF, std::min(kSpaceEnd, address + length));
}

// The length of the runs from address on, up to end, whose bytes are not stored and read
// fill.
uint64_t MemorySource::StoredNoneOf(uint64_t address, BYTE fill, uint64_t end) const {
  uint64_t at = address;
  while (at < end) {
    const HostRun run = RunAt(at);
    if (run.bytes || run.fill != fill) break;
    // Progress relies on runs never being empty; the cap keeps the result within end.
    at += std::min(run.length, end - at);
  }
  return at - address;
}

HostRun FlatSource::RunAt(uint64_t address) const {
  HostView view = View();
  // The tail counts only for runs that begin below size: with size 0x5000, address 0x4000 gives
  // 0x11000 bytes, but 0x5000 itself is a hole.
  if (address < view.size) return {view.base + address, view.size + kTailBytes - address};
  return {nullptr, kSpaceEnd - address};
}

// The size of the view rounded to the space's last address.
uint64_t FlatSource::LastAddress() const { return kestrin::LastAddress(View().size); }

HostRun PieceSource::RunAt(uint64_t address) const {
  const PieceMap& pieces = Pieces();
  const Extent* extent = pieces.At(address);
  if (!extent) {
    uint64_t held = kSpaceEnd;
    pieces.NextHeld(address, &held);
    return {nullptr, std::min(held, kSpaceEnd) - address};
  }
  const uint64_t left = extent->end() - address;
  // Decided before any file offset is computed, so a shortened file leaves these zeros as zeros.
  if (extent->kind == Extent::Kind::kZeros) return {nullptr, left, 0x00};
  const uint64_t offset = extent->file_offset + (address - extent->start);
  const uint64_t held = FileHeldBytes();
  if (offset >= held) return {nullptr, left};
  // With start 0x1000, file_offset 0x200 and held 0xC00, address 0x1800 gives offset 0xA00 and at
  // most 0x200 bytes; the next run is then a hole.
  return {FileBase() + offset, std::min(left, held - offset)};
}

}  // namespace kestrin
