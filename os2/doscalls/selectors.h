// The selector table: each selector names a piece of host memory (base) and the highest
// offset that may be read through it (limit). A far pointer is selector:offset.
//
// Selectors are handed out round-robin, so a selector just released is not given out
// again soon, and a far pointer kept past its release resolves to nothing rather than
// to somebody else's memory.
#ifndef QUANDREL_OS2_DOSCALLS_SELECTORS_H
#define QUANDREL_OS2_DOSCALLS_SELECTORS_H

#include <os2.h>

namespace os2 {

// Allocates a selector for base..base+limit; 0 when the table is full.
SEL SelAlloc(const BYTE* base, ULONG limit);

// Points an allocated selector at new memory (a source that was mapped anew).
bool SelSetBase(SEL sel, const BYTE* base);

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
