// The address fields of the dialogs (the address entry, the find dialogs' start and end):
// each takes an address as people paste it, with the prefix 0x and as many digits as the
// space has, and shows one in the space's digits.
#ifndef QUANDREL_UI_ADDRESS_FIELD_H
#define QUANDREL_UI_ADDRESS_FIELD_H

#include <os2.h>

#include <initializer_list>

#include "device/memory_device.h"

// One address field of a dialog, by its id, and the address it shows first.
struct AddressField {
  USHORT id;
  PhysAddr address;
};

// Sets up address fields of dialog (at WM_INITDLG) for the space whose last address is
// viewState.lastAddress, with D = AddressDigitsFor(lastAddress): each takes at most
// ADDRESS_PREFIX_CHARS + D characters and shows its address in D digits. A field too
// narrow to show that many characters with the cursor after them, however its edges round
// to cells, grows by whole cells to the right, and the dialog grows by as much as the
// field that grew most (the platform keeps it on the desktop). A space of 8 digits keeps
// every field as its template has it.
void InitAddressFields(HWND dialog, std::initializer_list<AddressField> fields);

// Reads an address field as ScanHexAddress does: true with the address in *address; false,
// with *address untouched, when the field is empty or no digit can be read in it.
bool ReadAddressField(HWND dialog, USHORT id, PhysAddr* address);

#endif  // QUANDREL_UI_ADDRESS_FIELD_H
