// The processor's page walk: the mode's levels as a table, walked by one loop.
#include "kestrin/page_walk.h"

#include <cstddef>

namespace kestrin {
namespace {

constexpr uint64_t kCr0Pg = uint64_t{1} << 31;
constexpr uint64_t kCr4Pse = uint64_t{1} << 4;
constexpr uint64_t kCr4Pae = uint64_t{1} << 5;
constexpr uint64_t kCr4La57 = uint64_t{1} << 12;
constexpr uint64_t kPresent = uint64_t{1} << 0;
constexpr uint64_t kPageSize = uint64_t{1} << 7;
constexpr uint64_t kAddressMask = 0x000FFFFFFFFFF000;  // physical bits 51:12 of an entry

// One level of tables: the linear bits that index it, and whether its entries may map a
// page of 2^shift bytes themselves (PS set) instead of pointing to the next table.
struct Level {
  unsigned shift = 0;
  unsigned index_bits = 0;
  bool large_pages = false;
};

// How a paging mode walks: from which table, with entries of how many bytes, through
// which levels. The last level always maps 4 KB pages.
struct Mode {
  uint64_t top_table = 0;
  unsigned entry_bytes = 8;
  size_t levels = 0;
  Level level[5];
};

// The walk for the registers, with paging on.
Mode ModeOf(const PagingRegisters& r) {
  bool pse = (r.cr4 & kCr4Pse) != 0;
  if (!r.long_mode && !(r.cr4 & kCr4Pae)) {
    return {r.cr3 & 0xFFFFF000, 4, 2, {{22, 10, pse}, {12, 10, false}}};
  }
  if (!r.long_mode) {
    return {r.cr3 & 0xFFFFFFE0, 8, 3, {{30, 2, false}, {21, 9, true}, {12, 9, false}}};
  }
  if (r.cr4 & kCr4La57) {
    return {r.cr3 & kAddressMask,
            8,
            5,
            {{48, 9, false}, {39, 9, false}, {30, 9, true}, {21, 9, true}, {12, 9, false}}};
  }
  return {
      r.cr3 & kAddressMask, 8, 4, {{39, 9, false}, {30, 9, true}, {21, 9, true}, {12, 9, false}}};
}

// Reads the entry of entry_bytes at phys; 4-byte entries are read as half of the aligned
// 8 bytes that hold them.
bool ReadEntry(const ReadPhys64& read, uint64_t phys, unsigned entry_bytes, uint64_t* entry) {
  uint64_t pair;
  if (!read(phys & ~uint64_t{7}, &pair)) return false;
  *entry = entry_bytes == 8 ? pair : (phys & 4) ? pair >> 32 : pair & 0xFFFFFFFF;
  return true;
}

// The physical address of the page of 2^shift bytes that entry maps. A 4 MB page of
// 32-bit paging holds physical bits 39:32 in entry bits 20:13 (PSE-36).
uint64_t PageFrame(uint64_t entry, unsigned shift, unsigned entry_bytes) {
  uint64_t page_mask = (uint64_t{1} << shift) - 1;
  if (entry_bytes == 4 && shift > 12) {
    return (entry & 0xFFFFFFFF & ~page_mask) | ((entry >> 13) & 0xFF) << 32;
  }
  return entry & kAddressMask & ~page_mask;
}

// True when linear is canonical for a long-mode walk of bits linear-address bits.
bool Canonical(uint64_t linear, unsigned bits) {
  unsigned unused = 64 - bits;
  return static_cast<uint64_t>(static_cast<int64_t>(linear << unused) >> unused) == linear;
}

// The end of a walk that found physical.
Walk Found(uint64_t physical) { return {WalkEnd::kPhysical, physical}; }

}  // namespace

Walk TranslateLinear(const PagingRegisters& registers, uint64_t linear, const ReadPhys64& read) {
  if (!registers.long_mode) linear &= 0xFFFFFFFF;
  if (!(registers.cr0 & kCr0Pg)) return Found(linear);
  if (registers.long_mode && !Canonical(linear, (registers.cr4 & kCr4La57) ? 57 : 48)) {
    return {WalkEnd::kNonCanonical, 0};
  }
  Mode mode = ModeOf(registers);
  uint64_t table = mode.top_table;
  for (size_t i = 0; i < mode.levels; ++i) {
    const Level& level = mode.level[i];
    uint64_t index = (linear >> level.shift) & ((uint64_t{1} << level.index_bits) - 1);
    uint64_t entry;
    if (!ReadEntry(read, table + index * mode.entry_bytes, mode.entry_bytes, &entry) ||
        !(entry & kPresent)) {
      return {WalkEnd::kNotPresent, 0};
    }
    if (i + 1 == mode.levels || (level.large_pages && (entry & kPageSize))) {
      uint64_t offset_mask = (uint64_t{1} << level.shift) - 1;
      return Found(PageFrame(entry, level.shift, mode.entry_bytes) | (linear & offset_mask));
    }
    table = entry & kAddressMask;
  }
  return {WalkEnd::kNotPresent, 0};
}

}  // namespace kestrin
