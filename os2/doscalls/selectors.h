// The selector table: each selector names a piece of host memory (base) and the highest
// offset that may be read through it (limit). A far pointer is selector:offset.
//
// Selectors are handed out round-robin, so a selector just released is not given out
// again soon, and a far pointer kept past its release resolves to nothing rather than
// to somebody else's memory.
#ifndef QUANDREL_OS2_DOSCALLS_SELECTORS_H
#define QUANDREL_OS2_DOSCALLS_SELECTORS_H

#include <os2.h>

#include <cstdint>

namespace os2 {

// Where the memory behind a selector holds nothing: bytes that read 0xFF (or, as UnheldSpan
// may tell, 0x00) and need not be read. The owner of a selector (a driver) answers in
// addresses of its own.
class SelHoles {
 public:
  // The number of bytes from address on, at most length, that hold nothing; 0 when the
  // byte at address is held. The bytes may run past 4 GB.
  virtual ULONG UnheldRun(uint64_t address, ULONG length) const = 0;
  // The whole run of bytes from address on that hold nothing, and what they read (0xFF or
  // 0x00) in *fill; 0 when the byte at address is held. By default the run that UnheldRun
  // gives, as far as it reaches within 4 GB of address, reading 0xFF.
  virtual uint64_t UnheldSpan(uint64_t address, BYTE* fill) const;

 protected:
  ~SelHoles() = default;
};

// Allocates a selector for base..base+limit; 0 when the table is full.
SEL SelAlloc(const BYTE* base, ULONG limit);

// Points an allocated selector at new memory (a source that was mapped anew).
bool SelSetBase(SEL sel, const BYTE* base);

// Describes the holes of an allocated selector: its offset o is address base + o of holes,
// which must stay valid while the selector is allocated. nullptr, as after SelAlloc, means
// every byte is held. False when the selector is not allocated.
bool SelSetHoles(SEL sel, const SelHoles* holes, uint64_t base);

// Releases a selector. False when it was not allocated.
bool SelFree(SEL sel);

// Base and limit of an allocated selector; false when it is not allocated.
bool SelQuery(SEL sel, const BYTE** base, ULONG* limit);

// Releases every selector (platform shutdown, tests).
void SelFreeAll();

// The number of allocated selectors.
int SelCount();

}  // namespace os2

#endif  // QUANDREL_OS2_DOSCALLS_SELECTORS_H
