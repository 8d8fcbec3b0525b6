// The search of a range with its status boxes.
#include "ui/range_find.h"

#include "core/view_state.h"
#include "ui/status_box.h"

namespace {

// Searches start..end for pattern in direction under the "Searching..." box, with the
// view's mapping released while the chunks are mapped and made again at the unchanged
// view address before the box closes; the search's outcome, the match in *found.
SearchOutcome SearchUnderStatusBox(HWND owner, PhysAddr start, PhysAddr end,
                                   const SearchPattern& pattern, SearchDirection direction,
                                   PhysAddr* found) {
  ShowStatus(owner, STATUS_SEARCHING, STATUS_OPEN);
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  const SearchOutcome outcome = SearchRange(start, end, pattern, direction, nullptr, found);
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  ShowStatus(owner, "", STATUS_CLOSE);
  return outcome;
}

// The end of the user's search: the view moved to the match found; notFoundText flashed
// when there was none; nothing after a cancelled search. 1 when the view moved.
USHORT GoToOutcome(HWND owner, SearchOutcome outcome, PhysAddr found, PCSZ notFoundText) {
  if (outcome == SearchOutcome::NotFound) ShowStatus(owner, notFoundText, STATUS_FLASH);
  if (outcome != SearchOutcome::Found) return 0;
  GoToAddress(found);
  return 1;
}

}  // namespace

// The checks of the range come first; only a range that passes them is searched.
USHORT FindToStoredEnd(HWND owner, PhysAddr start, const SearchPattern& pattern,
                       PCSZ notFoundText) {
  if (start > viewState.lastAddress || viewState.searchEnd > viewState.lastAddress) {
    ShowStatus(owner, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return 0;
  }
  if (start >= viewState.searchEnd) {
    ShowStatus(owner, STATUS_START_NOT_LESS, STATUS_FLASH);
    return 0;
  }
  PhysAddr found = 0;
  const SearchOutcome outcome = SearchUnderStatusBox(owner, start, viewState.searchEnd, pattern,
                                                     SearchDirection::Forward, &found);
  if (outcome != SearchOutcome::Found) {
    ShowStatus(owner, notFoundText, STATUS_FLASH);
    return 0;
  }
  GoToAddress(found);
  return 1;
}

// The positions are those from the stored start to just below the view; the range's end
// lets a match that starts there run into the view.
USHORT FindBelowView(HWND owner, const SearchPattern& pattern, PCSZ notFoundText) {
  const PhysAddr start = viewState.searchStart;
  const PhysAddr below = viewState.viewAddress;
  if (start > viewState.lastAddress) {
    ShowStatus(owner, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return 0;
  }
  if (start >= below) {
    ShowStatus(owner, STATUS_START_NOT_LESS, STATUS_FLASH);
    return 0;
  }
  const PhysAddr tail = static_cast<PhysAddr>(pattern.length - 1);
  const PhysAddr last = below - 1;
  const PhysAddr end = viewState.lastAddress - last < tail ? viewState.lastAddress : last + tail;
  PhysAddr found = 0;
  const SearchOutcome outcome =
      SearchUnderStatusBox(owner, start, end, pattern, SearchDirection::Backward, &found);
  return GoToOutcome(owner, outcome, found, notFoundText);
}
