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
