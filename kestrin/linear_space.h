// The linear space of one CPU: its addresses read through its page tables, which are
// walked in the source's physical space (read through the source's runs) page by page
// whenever a window is asked for, so that what a window shows is the tables' mapping at
// that moment.
//
// The space ends at LastLinearAddress (page_walk.h): 4 GB outside long mode, 2^64 in it.
// With paging off linear = physical: the bytes are the physical space's below 4 GB, its
// holes unheld as they are there. With paging on, a page that is not present, a
// non-canonical address and anything past the space's end reads 0xFF and is unheld (fill
// 0xFF), as one span up to the end of the range absent at the level at which it is
// absent, the spans of absent ranges that follow one another joined; a present page over
// zeros that the source does not store is unheld with fill 0x00 to the end of that run or
// of the page; a present page over a hole of the physical space, or over addresses at or
// past kSpaceEnd, is held, its bytes 0xFF. Table entries in a hole count as not present,
// zeros not stored as zeros.
#ifndef QUANDREL_KESTRIN_LINEAR_SPACE_H
#define QUANDREL_KESTRIN_LINEAR_SPACE_H

#include <os2.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "kestrin/memory_source.h"
#include "kestrin/page_walk.h"
#include "os2/doscalls/selectors.h"

namespace kestrin {

class LinearSpace final : public os2::SelHoles {
 public:
  // The linear space of a CPU with registers over source, which outlives it.
  LinearSpace(const MemorySource* source, const PagingRegisters& registers);
  LinearSpace(const LinearSpace&) = delete;
  LinearSpace& operator=(const LinearSpace&) = delete;

  const PagingRegisters& registers() const { return registers_; }
  // The space's last address.
  uint64_t LastAddress() const;
  // The walk of linear through the tables as they are now.
  WalkTrace Walk(uint64_t linear) const;
  // The memory of the length bytes from linear on, walked once: the source's own where one
  // present page over one stored run of it holds them whole, else out with them copied
  // in page by page (0xFF past 2^64); *shown gets the physical ranges of the present
  // pages they come from.
  const BYTE* Window(uint64_t linear, uint64_t length, BYTE* out,
                     std::vector<PhysRange>* shown) const;
  // The lowest linear address that maps physical, found by visiting the present entries in
  // linear order while budget() allows (asked every few hundred entries); false when none
  // does or the budget ran out first.
  bool LinearOf(uint64_t physical, const std::function<bool()>& budget, uint64_t* linear) const;

  // The bytes from address on, at most length, that are not present (see above).
  ULONG UnheldRun(uint64_t address, ULONG length) const override;
  // The run of unheld bytes from address on (see above), 2^64 - 1 from 0 for all of it.
  uint64_t UnheldSpan(uint64_t address, BYTE* fill) const override;

 private:
  // A stretch of the space from a linear address: a present page's part from there
  // (present, at physical) or an absent range's; length is what is left of it, at least 1.
  struct Piece {
    bool present = false;
    uint64_t physical = 0;
    uint64_t length = 0;
  };
  Piece PieceAt(uint64_t linear) const;
  bool PagingOn() const;
  bool ReadHeld(uint64_t phys, void* out, uint64_t length) const;
  bool CopyPhysical(uint64_t phys, uint64_t length, BYTE* out, bool holes_fail = false) const;
  void ForEachPiece(uint64_t linear, uint64_t length,
                    const std::function<void(uint64_t offset, const Piece&)>& each) const;

  const MemorySource* source_;
  PagingRegisters registers_;
  ReadPhys64 read_entry_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_LINEAR_SPACE_H
