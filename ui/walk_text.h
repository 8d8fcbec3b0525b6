// The text of the walk box (Ctrl+W): a walk of one linear address through the page tables
// as the device reports it, in lines for a message box.
#ifndef QUANDREL_UI_WALK_TEXT_H
#define QUANDREL_UI_WALK_TEXT_H

#include <os2.h>

#include <string>

#include "device/memory_device.h"

// The names of the flags set in entry, an entry of the given level (5 to 1) in the given
// paging mode, separated by blanks: P RW US PWT PCD A D, PS above the page table (PAT in
// it), G, NX outside 32-bit paging, and PK=n (bits 62-59) in a page's own entry when
// protection keys are on; "-" when none is set.
std::string EntryFlagNames(ULONGLONG entry, USHORT level, USHORT mode, USHORT pkeys);

// The lines of the walk of linear, separated by line feeds (at most ten): the linear
// address, the mode and CR3, one line for each level filled in (its entry's name, where the
// entry lies, the entry and its flags), then the physical address and the page's size, or
// the level at which the walk stopped and why.
std::string WalkText(ULONGLONG linear, const WALKINFO& walk);

#endif  // QUANDREL_UI_WALK_TEXT_H
