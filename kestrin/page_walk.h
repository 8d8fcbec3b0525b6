// The x86 processor's translation of a linear address to a physical one, by walking the
// page tables in a machine's physical memory (a core dump's, read through a callback).
//
// The mode follows the registers as the processor's does:
//   - paging off (CR0.PG clear): physical = linear;
//   - 32-bit paging (CR4.PAE clear, not long mode): two levels of 4-byte entries from
//     CR3 bits 31:12; 4 KB pages, and 4 MB pages where a directory entry has PS set and
//     CR4.PSE is on (with PSE off the processor ignores PS and the entry points to a page
//     table). A 4 MB page's PSE-36 bits (entry bits 20:13 as physical bits 39:32) count,
//     so such a page may lie above 4 GB;
//   - PAE paging (CR4.PAE set, not long mode): a 4-entry pointer table at CR3 bits 31:5,
//     then two levels; 4 KB and 2 MB pages;
//   - long mode: four levels, or five with CR4.LA57 (bit 12); 4 KB, 2 MB and 1 GB pages;
//     CR3's low 12 bits (the PCID with CR4.PCIDE, PWT and PCD without) are not part of the
//     table's address; a non-canonical linear address fails.
// Outside long mode the linear address is taken modulo 4 GB. Table entries carry up to 52
// physical address bits (table pointers are entry & 0x000FFFFFFFFFF000), so tables and
// the pages they map may be anywhere below 2^52; an entry that cannot be read counts as
// not present. Only the present bits are looked at: a walk asks what the memory would
// show, not whether an access is allowed.
#ifndef QUANDREL_KESTRIN_PAGE_WALK_H
#define QUANDREL_KESTRIN_PAGE_WALK_H

#include <cstdint>
#include <functional>

namespace kestrin {

// The registers that choose how linear addresses translate.
struct PagingRegisters {
  uint64_t cr0 = 0;
  uint64_t cr3 = 0;
  uint64_t cr4 = 0;
  bool long_mode = false;  // EFER.LMA
};

// Reads the 8 bytes of physical memory at phys (always a multiple of 8) into *value,
// little-endian; false when no memory holds them.
using ReadPhys64 = std::function<bool(uint64_t phys, uint64_t* value)>;

// How a translation ended.
enum class WalkEnd {
  kPhysical,      // the physical address is in the result
  kNotPresent,    // an entry on the way is not present or cannot be read
  kNonCanonical,  // a long-mode linear address whose high bits are not a sign extension
};

struct Walk {
  WalkEnd end = WalkEnd::kNotPresent;
  uint64_t physical = 0;  // for kPhysical

  bool operator==(const Walk&) const = default;
};

// The paging modes, numbered as the driver's requests number them.
enum class PagingMode { kOff = 0, k32 = 1, kPae = 2, kLong4 = 3, kLong5 = 4 };

// One entry read on the way: where it lies, what it holds, and its level (1 for the
// entries that map 4 KB pages, up to 5 for the top of five-level paging).
struct WalkStep {
  uint64_t entry_address = 0;
  uint64_t entry = 0;
  unsigned level = 0;

  bool operator==(const WalkStep&) const = default;
};

// A walk with all it passed through. With paging off no entry is read, and the whole
// 4 GB space is one "page" at 0.
struct WalkTrace {
  WalkEnd end = WalkEnd::kNotPresent;
  uint64_t physical = 0;    // kPhysical: the address linear maps to
  uint64_t page_bytes = 0;  // kPhysical: the size of the page that holds it
  unsigned steps = 0;       // entries read, in step[0] (the top) onwards
  WalkStep step[5];
  // kNotPresent: the level whose entry stopped the walk; kNonCanonical: 0.
  unsigned stop_level = 0;
  // Otherwise than kPhysical: the whole range around linear that is absent for the same
  // reason, [absent_begin, absent_begin + absent_bytes) (an entry covers 2^shift bytes;
  // the non-canonical hole of long mode is one range). absent_bytes is 0 for 2^64.
  uint64_t absent_begin = 0;
  uint64_t absent_bytes = 0;
};

// The mode the registers choose.
PagingMode PagingModeOf(const PagingRegisters& registers);

// The last linear address of the mode's space: 0xFFFFFFFF outside long mode, else
// 0xFFFFFFFFFFFFFFFF.
uint64_t LastLinearAddress(const PagingRegisters& registers);

// Walks the page tables for linear as the processor with registers would, reading them
// through read, and tells what it passed through.
WalkTrace TraceLinear(const PagingRegisters& registers, uint64_t linear, const ReadPhys64& read);

// Translates linear to a physical address as the processor with registers would, reading
// the page tables through read.
Walk TranslateLinear(const PagingRegisters& registers, uint64_t linear, const ReadPhys64& read);

// A present entry met while visiting the tables in linear order: the linear address and
// size of what it maps, and the physical address of its page (leaf) or table.
struct MappedPage {
  uint64_t linear = 0;
  uint64_t physical = 0;
  uint64_t page_bytes = 0;
};

// Reads the words 8-byte words of the table at phys (a 4 KB table, or PAE's pointer table
// of 4 entries) into out; false when no memory holds them.
using ReadTable = std::function<bool(uint64_t phys, uint64_t* out, size_t words)>;

// Visits the pages the tables map, in linear order (canonical addresses), calling visit for
// each present leaf; visit returns false to stop. budget() is asked every few hundred
// entries and stops the visit when it returns false. Returns false when stopped.
bool VisitPages(const PagingRegisters& registers, const ReadTable& read,
                const std::function<bool(const MappedPage&)>& visit,
                const std::function<bool()>& budget);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_PAGE_WALK_H
