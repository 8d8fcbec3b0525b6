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

// The linear-address bits of long mode with the registers.
unsigned LinearBits(const PagingRegisters& r) { return (r.cr4 & kCr4La57) ? 57 : 48; }

// True when paging is on.
bool PagingOn(const PagingRegisters& r) { return (r.cr0 & kCr0Pg) != 0; }

// The bytes an entry of level maps: 2^shift.
uint64_t Coverage(const Level& level) { return uint64_t{1} << level.shift; }

// The trace of a walk that stopped absent at level i of mode over the entry's range.
WalkTrace Absent(WalkTrace trace, const Mode& mode, size_t i, uint64_t linear) {
  trace.end = WalkEnd::kNotPresent;
  trace.stop_level = static_cast<unsigned>(mode.levels - i);
  trace.absent_bytes = Coverage(mode.level[i]);
  trace.absent_begin = linear & ~(trace.absent_bytes - 1);
  return trace;
}

}  // namespace

PagingMode PagingModeOf(const PagingRegisters& r) {
  if (!PagingOn(r)) return PagingMode::kOff;
  if (r.long_mode) return (r.cr4 & kCr4La57) ? PagingMode::kLong5 : PagingMode::kLong4;
  return (r.cr4 & kCr4Pae) ? PagingMode::kPae : PagingMode::k32;
}

uint64_t LastLinearAddress(const PagingRegisters& r) {
  return PagingOn(r) && r.long_mode ? UINT64_MAX : 0xFFFFFFFF;
}

WalkTrace TraceLinear(const PagingRegisters& registers, uint64_t linear, const ReadPhys64& read) {
  WalkTrace trace;
  if (!registers.long_mode) linear &= 0xFFFFFFFF;
  if (!PagingOn(registers)) {
    trace.end = WalkEnd::kPhysical;
    trace.physical = linear;
    trace.page_bytes = uint64_t{1} << 32;
    return trace;
  }
  if (registers.long_mode && !Canonical(linear, LinearBits(registers))) {
    const uint64_t half = uint64_t{1} << (LinearBits(registers) - 1);
    trace.end = WalkEnd::kNonCanonical;
    trace.absent_begin = half;
    trace.absent_bytes = 0 - 2 * half;
    return trace;
  }
  Mode mode = ModeOf(registers);
  uint64_t table = mode.top_table;
  for (size_t i = 0; i < mode.levels; ++i) {
    const Level& level = mode.level[i];
    uint64_t index = (linear >> level.shift) & ((uint64_t{1} << level.index_bits) - 1);
    const uint64_t at = table + index * mode.entry_bytes;
    uint64_t entry = 0;
    const bool read_ok = ReadEntry(read, at, mode.entry_bytes, &entry);
    trace.step[trace.steps++] = {at, read_ok ? entry : 0,
                                 static_cast<unsigned>(mode.levels - i)};
    if (!read_ok || !(entry & kPresent)) return Absent(trace, mode, i, linear);
    if (i + 1 == mode.levels || (level.large_pages && (entry & kPageSize))) {
      const uint64_t offset_mask = Coverage(level) - 1;
      trace.end = WalkEnd::kPhysical;
      trace.physical = PageFrame(entry, level.shift, mode.entry_bytes) | (linear & offset_mask);
      trace.page_bytes = Coverage(level);
      return trace;
    }
    table = entry & kAddressMask;
  }
  return trace;
}

Walk TranslateLinear(const PagingRegisters& registers, uint64_t linear, const ReadPhys64& read) {
  const WalkTrace trace = TraceLinear(registers, linear, read);
  return {trace.end, trace.end == WalkEnd::kPhysical ? trace.physical : 0};
}

namespace {

// How many entries a visit reads between two questions of its budget.
constexpr unsigned kEntriesPerBudget = 256;

// The visit of the tables of one mode, level by level.
class Visit {
 public:
  Visit(const Mode& mode, bool long_mode, unsigned linear_bits, const ReadTable& read,
        const std::function<bool(const MappedPage&)>& visit, const std::function<bool()>& budget)
      : mode_(mode),
        long_mode_(long_mode),
        linear_bits_(linear_bits),
        read_(read),
        visit_(visit),
        budget_(budget) {}

  // Visits the table at phys of level i, which maps linear addresses from base on.
  bool Table(uint64_t phys, size_t i, uint64_t base) {
    const Level& level = mode_.level[i];
    const size_t entries = size_t{1} << level.index_bits;
    const size_t words = mode_.entry_bytes == 8 ? entries : entries / 2;
    uint64_t table[512];
    if (!read_(phys, table, words)) return true;
    for (size_t e = 0; e < entries; ++e) {
      if (++read_entries_ % kEntriesPerBudget == 0 && !budget_()) return false;
      uint64_t entry = table[mode_.entry_bytes == 8 ? e : e / 2];
      if (mode_.entry_bytes == 4) entry = (e & 1) ? entry >> 32 : entry & 0xFFFFFFFF;
      if (!(entry & kPresent)) continue;
      const uint64_t linear = Extended(base + (uint64_t{e} << level.shift));
      if (i + 1 == mode_.levels || (level.large_pages && (entry & kPageSize))) {
        if (!visit_({linear, PageFrame(entry, level.shift, mode_.entry_bytes),
                     Coverage(level)})) {
          return false;
        }
      } else if (!Table(entry & kAddressMask, i + 1, linear)) {
        return false;
      }
    }
    return true;
  }

 private:
  // The canonical form of a long-mode linear address (its top bit sign-extended).
  uint64_t Extended(uint64_t linear) const {
    if (!long_mode_) return linear;
    const unsigned unused = 64 - linear_bits_;
    return static_cast<uint64_t>(static_cast<int64_t>(linear << unused) >> unused);
  }

  const Mode& mode_;
  bool long_mode_;
  unsigned linear_bits_;
  const ReadTable& read_;
  const std::function<bool(const MappedPage&)>& visit_;
  const std::function<bool()>& budget_;
  uint64_t read_entries_ = 0;
};

}  // namespace

bool VisitPages(const PagingRegisters& registers, const ReadTable& read,
                const std::function<bool(const MappedPage&)>& visit,
                const std::function<bool()>& budget) {
  if (!PagingOn(registers)) return visit({0, 0, uint64_t{1} << 32});
  const Mode mode = ModeOf(registers);
  Visit walker(mode, registers.long_mode, LinearBits(registers), read, visit, budget);
  return walker.Table(mode.top_table, 0, 0);
}

}  // namespace kestrin
