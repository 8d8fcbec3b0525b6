// The search of a range as the user sees it, shared by the find dialogs and the repeat
// searches: the range's refusals, the "Searching..." box, the move to a match and the
// flash when there is none.
#ifndef QUANDREL_UI_RANGE_FIND_H
#define QUANDREL_UI_RANGE_FIND_H

#include <os2.h>

#include <functional>

#include "device/memory_device.h"
#include "device/range_search.h"

// Searches start..viewState.searchEnd (end inclusive) for pattern, with
// owner as the owner of every status box. Refuses with a flashed STATUS_OUT_OF_RANGE when
// start or the stored end lies above the space's last address (viewState.lastAddress),
// with STATUS_START_NOT_LESS when start is not below the end; otherwise shows
// STATUS_SEARCHING while it searches, with the view's mapping released and made again at
// the unchanged view address before that box closes, then moves the view to the lowest
// match or flashes notFoundText. A search still running after 300 ms of the platform's
// clock shows its share done in the box (SearchProgressText) and looks at the input
// between chunks (SearchInputFor): the keys typed meanwhile are dropped, Escape stops
// the search, and so does a request to end the program, which stays queued for the main
// loop; a search stopped so leaves the view where it was and flashes nothing. Returns 1
// only when it moved the view; it touches neither the run state nor the timer.
USHORT FindToStoredEnd(HWND owner, PhysAddr start, const SearchPattern& pattern,
                       PCSZ notFoundText);

// What a listening search does with a message it finds queued.
enum class SearchInput {
  kLeave,       // not the search's: it stays for after the search
  kDrop,        // a key typed meanwhile (WM_CHAR, an accelerator's command): taken out
  kCancel,      // Escape pressed: taken out, and the search stops
  kEndProgram,  // WM_CLOSE or WM_QUIT: it stays queued, and the search stops
};

// The decision for one queued message.
SearchInput SearchInputFor(USHORT msg, MPARAM mp1, MPARAM mp2);

// What the queue held for long work that looks at the input between its steps.
struct QueuedInput {
  bool escape;      // Escape was pressed
  bool endProgram;  // the program is asked to end
};

// Looks through the queue as SearchInputFor decides: takes out the keys typed meanwhile
// (Escape among them), leaves a request to end the program queued for the main loop and
// everything else where it is; what it found.
QueuedInput TakeQueuedInput(HAB hab);

// The room SearchProgressText needs, its terminating zero included.
constexpr ULONG SEARCH_PROGRESS_TEXT_SIZE = 24;

// Writes the running search's text with the share done (0 to 100) into text, which holds
// SEARCH_PROGRESS_TEXT_SIZE characters: "Searching... 37%".
void SearchProgressText(USHORT percent, PSZ text);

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

// Runs walk, a long walk over the space given the progress it is to poll, under the
// STATUS_SEARCHING box, as FindToStoredEnd runs its search: the view's mapping released
// meanwhile and made again at the unchanged view address before the box closes, the share
// done shown from 300 ms on and the input looked at between chunks, Escape or a request to
// end the program stopping it; walk's outcome.
SearchOutcome RunUnderStatusBox(HWND owner,
                                const std::function<SearchOutcome(const SearchProgress*)>& walk);

// The end of a walk that looks for an address: the view moved to found (GoToAddress) when
// it was Found; notFoundText flashed when NotFound; nothing when Cancelled. 1 when the view
// moved.
USHORT GoToOutcome(HWND owner, SearchOutcome outcome, PhysAddr found, PCSZ notFoundText);

#endif  // QUANDREL_UI_RANGE_FIND_H
