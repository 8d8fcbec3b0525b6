// The search of a range as the user sees it, shared by the find dialogs and the repeat
// searches: the range's refusals, the "Searching..." box, the move to a match and the
// flash when there is none.
#ifndef QUANDREL_UI_RANGE_FIND_H
#define QUANDREL_UI_RANGE_FIND_H

#include <os2.h>

#include "device/memory_device.h"
#include "device/range_search.h"

// Searches start..viewState.searchEnd (end inclusive) for pattern, with
// owner as the owner of every status box. Refuses with a flashed STATUS_OUT_OF_RANGE when
// start or the stored end lies above the space's last address (viewState.lastAddress),
// with STATUS_START_NOT_LESS when start is not below the end; otherwise shows
// STATUS_SEARCHING while it searches, with the view's mapping released and made again at
// the unchanged view address before that box closes, then moves the view to the lowest
// match or flashes notFoundText. Returns 1 only when it moved the view; it touches
// neither the run state nor the timer.
USHORT FindToStoredEnd(HWND owner, PhysAddr start, const SearchPattern& pattern,
                       PCSZ notFoundText);

// Searches backward from the view: for the highest match that starts at or above
// viewState.searchStart and below the view address (it may run into the view, not past
// the space's last address), with owner as the owner of every status box. Refuses with a
// flashed STATUS_OUT_OF_RANGE when the stored start lies above the space's last address,
// with STATUS_START_NOT_LESS when it is not below the view address; otherwise searches
// under STATUS_SEARCHING as FindToStoredEnd does, then moves the view to the match,
// flashes notFoundText when there is none, or does neither when the search was
// cancelled. Returns 1 only when it moved the view; it touches neither the run state nor
// the timer.
USHORT FindBelowView(HWND owner, const SearchPattern& pattern, PCSZ notFoundText);

#endif  // QUANDREL_UI_RANGE_FIND_H
