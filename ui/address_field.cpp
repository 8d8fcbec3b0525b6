// The address fields of the dialogs: their limit, their text and their width.
#include "ui/address_field.h"

#include <algorithm>

#include "core/view_state.h"
#include "display/dump_page.h"
#include "display/text_cell_window.h"
#include "ui/hex_text.h"

namespace {

// The most characters an address field holds, and room for its terminating zero.
constexpr int kAddressTextSize = ADDRESS_PREFIX_CHARS + MAX_ADDRESS_DIGITS + 1;

// The cells a field shows beside its characters: a margin at either end and the cursor's
// cell after the last character.
constexpr LONG kFieldExtraCells = 3;

// Widens a field by whole cells until it shows chars characters and the cursor after them
// with half a cell to spare, so that rounding its edges to cells takes none of them;
// returns the pixels it grew by.
LONG WidenToShow(HWND field, int chars) {
  RECTL rect = {};
  WinQueryWindowRect(field, &rect);
  const LONG needed = (chars + kFieldExtraCells) * CELL_CX + CELL_CX / 2;
  const LONG missing = needed - (rect.xRight - rect.xLeft);
  if (missing <= 0) return 0;
  const LONG grow = (missing + CELL_CX - 1) / CELL_CX * CELL_CX;
  WinSetWindowPos(field, 0, 0, 0, static_cast<SHORT>(rect.xRight + grow),
                  static_cast<SHORT>(rect.yTop), SWP_SIZE);
  return grow;
}

}  // namespace

// Every field gets the space's limit and digits; the dialog grows once, for the widest.
void InitAddressFields(HWND dialog, std::initializer_list<AddressField> fields) {
  const int digits = AddressDigitsFor(viewState.lastAddress);
  const int limit = ADDRESS_PREFIX_CHARS + digits;
  LONG grow = 0;
  for (const AddressField& field : fields) {
    HWND hwnd = WinWindowFromID(dialog, field.id);
    WinSendMsg(hwnd, EM_SETTEXTLIMIT, MPFROMSHORT(limit), 0);
    CHAR text[kAddressTextSize];
    FormatHexAddress(field.address, digits, text);
    WinSetDlgItemText(dialog, field.id, text);
    grow = std::max(grow, WidenToShow(hwnd, limit));
  }
  if (grow == 0) return;
  RECTL rect = {};
  WinQueryWindowRect(dialog, &rect);
  WinSetWindowPos(dialog, 0, 0, 0, static_cast<SHORT>(rect.xRight + grow),
                  static_cast<SHORT>(rect.yTop), SWP_SIZE);
}

// The text is cut to the longest address a field holds.
bool ReadAddressField(HWND dialog, USHORT id, PhysAddr* address) {
  CHAR text[kAddressTextSize] = {};
  WinQueryDlgItemText(dialog, id, kAddressTextSize, text);
  return ScanHexAddress(text, address);
}
