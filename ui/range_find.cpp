// The search of a range with its status boxes.
#include "ui/range_find.h"

#include "core/view_state.h"
#include "device/range_search.h"
#include "ui/status_box.h"

// The checks of the range come first; only a range that passes them is searched.
USHORT FindToStoredEnd(HWND owner, PhysAddr start, const BYTE* pattern, SHORT length,
                       PCSZ notFoundText) {
  if (start > viewState.lastAddress || viewState.searchEnd > viewState.lastAddress) {
    ShowStatus(owner, STATUS_OUT_OF_RANGE, STATUS_FLASH);
    return 0;
  }
  if (start >= viewState.searchEnd) {
    ShowStatus(owner, STATUS_START_NOT_LESS, STATUS_FLASH);
    return 0;
  }
  ShowStatus(owner, STATUS_SEARCHING, STATUS_OPEN);
  // The view gives up its mapping while the chunks are mapped, and has it again at the
  // same address before the box closes.
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  PhysAddr found = 0;
  USHORT matched = SearchPhysRange(start, viewState.searchEnd, pattern, length, &found);
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  ShowStatus(owner, "", STATUS_CLOSE);
  if (!matched) {
    ShowStatus(owner, notFoundText, STATUS_FLASH);
    return 0;
  }
  GoToAddress(found);
  return 1;
}
