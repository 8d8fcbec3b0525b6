// The one program-wide record of the viewer, the address limits and GoToAddress, the
// one operation that moves the view.
#ifndef QUANDREL_CORE_VIEW_STATE_H
#define QUANDREL_CORE_VIEW_STATE_H

#include <os2.h>

#include "device/memory_device.h"
#include "display/decoded_page.h"

// The highest view address of the smallest space (its last address is MAX_PHYS_ADDRESS,
// device/memory_device.h): the 256 bytes of a view there end at that address. The space's
// own limits are viewState.lastAddress and LastViewAddress().
constexpr PhysAddr MAX_VIEW_ADDRESS = 0xFFFF00;

// Room for the last searched text as typed: up to 20 characters (a (?i) prefix and 16
// characters after it) and the terminating zero.
constexpr int SEARCH_TEXT_SIZE = 21;
// Room for the last searched byte sequence.
constexpr int HEX_PATTERN_SIZE = 8;

struct ViewState {
  // The last address of the space shown: of the physical space, asked of the device at
  // start-up and on coming back to it, at least MAX_PHYS_ADDRESS; of a linear space, as
  // the device said on showing it. The find dialogs and the repeat searches test against it.
  PhysAddr lastAddress;
  // Address of the first byte shown, physical or (in the linear view) linear; also the
  // parameter packet of every map and release request for the view, so the device may
  // rewrite it (the table jumps do).
  PhysAddr viewAddress;
  // Where the device mapped viewAddress: the data packet of the view's requests, valid
  // from a map request until the next release.
  FARPTR viewPtr;
  // Run-state flags; at most one of them is nonzero.
  USHORT scanForward;
  USHORT scanBackward;
  USHORT frozen;
  // The range typed last in either find dialog; searchEnd ends every repeat search.
  PhysAddr searchStart;
  PhysAddr searchEnd;
  // The last text searched for as typed, its (?i) prefix included, zero-terminated; empty
  // until a text search.
  CHAR searchText[SEARCH_TEXT_SIZE];
  // The last byte sequence searched for and its length, 0 until a hex search; hexCare[i]
  // is 0 where byte i may be anything.
  BYTE hexPattern[HEX_PATTERN_SIZE];
  USHORT hexPatternLen;
  BYTE hexCare[HEX_PATTERN_SIZE];
  // The chosen CPU (of the GDT and IDT and of the linear view), 0 until the user chooses.
  USHORT cpu;
  // Nonzero while the view shows the chosen CPU's linear space; its paging mode and CR3 as
  // the device read them on entering it.
  USHORT linear;
  USHORT pagingMode;
  ULONGLONG cr3;
  // How the page reads the view: hex (HEX_VIEW), or as a table's entries or a TSS's fields
  // (core/decoded_view.h).
  DecodedView decoded;
};

// The state before the first command: the 16 MB space, the view at 0 and Live, the
// search range 0..MAX_PHYS_ADDRESS, nothing searched yet. Start-up sets the space's last
// address and the search range's end to what the device reports.
extern const ViewState INITIAL_VIEW_STATE;

// The viewer's state for the whole run, INITIAL_VIEW_STATE at start.
extern ViewState viewState;

// The highest view address that stepping, forward scanning and the address entry
// produce: the 256 bytes of a view there end at the space's last address.
inline PhysAddr LastViewAddress() {
  return viewState.lastAddress - (MAX_PHYS_ADDRESS - MAX_VIEW_ADDRESS);
}

// Moves the view: releases its mapping, stores address, maps it again and rewrites the
// row addresses of the hex page (a decoded page draws its rows' addresses at its next
// refresh). It tests no range, refreshes no byte and shows nothing; the
// next refresh tick does the rest.
void GoToAddress(PhysAddr address);

#endif  // QUANDREL_CORE_VIEW_STATE_H
