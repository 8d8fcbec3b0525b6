// The viewer's state and the move of the view.
#include "core/view_state.h"

#include "display/dump_page.h"
#include "display/text_cell_window.h"

constexpr ViewState INITIAL_VIEW_STATE = {
    MAX_PHYS_ADDRESS,  // lastAddress
    0,         // viewAddress
    0,         // viewPtr
    0,         // scanForward
    0,         // scanBackward
    0,         // frozen
    0,         // searchStart
    MAX_PHYS_ADDRESS,  // searchEnd
    {},        // searchText
    {},        // hexPattern
    0,         // hexPatternLen
    {},        // hexCare
    0,         // cpu
    0,         // linear
    PAGING_OFF,  // pagingMode
    0,         // cr3
    HEX_VIEW,  // decoded
};
ViewState viewState = INITIAL_VIEW_STATE;

// Re-maps the device at the new address and writes the new row addresses.
void GoToAddress(PhysAddr address) {
  MemoryDeviceRequest(DEVFN_UNMAP, &viewState.viewPtr, &viewState.viewAddress);
  viewState.viewAddress = address;
  MemoryDeviceRequest(DEVFN_MAP, &viewState.viewPtr, &viewState.viewAddress);
  if (viewState.decoded.reading == DecodedReading::NONE) {
    RenderAddressColumn(textCellWindow.pageBuf, viewState.viewAddress);
  }
}
