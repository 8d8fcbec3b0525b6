// The address entry dialog.
#include "core/view_state.h"
#include "res/quandrel.h"
#include "ui/address_field.h"
#include "ui/dialogs.h"
#include "ui/status_box.h"

namespace {

// Moves the view to the typed address, or flashes the refusal; an empty field or one in
// which no digit can be read leaves the view where it is.
void AcceptAddress(HWND dialog) {
  PhysAddr address = 0;
  if (!ReadAddressField(dialog, IDC_ADDR_ENTRY, &address)) return;
  if (address <= LastViewAddress()) {
    GoToAddress(address);
  } else {
    ShowStatus(dialog, STATUS_OUT_OF_RANGE, STATUS_FLASH);
  }
}

}  // namespace

// Ok accepts before the dialog ends; other commands leave it open.
void EndEntryDialog(HWND dialog, USHORT command, void (*accept)(HWND dialog)) {
  if (command == DID_OK) {
    accept(dialog);
    WinDismissDlg(dialog, 1);
  } else if (command == DID_CANCEL) {
    WinDismissDlg(dialog, 0);
  }
}

// Shows the view address for editing; every Ok ends the dialog with 1.
MRESULT EXPENTRY ADDRENTRYDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitAddressFields(hwnd, {{IDC_ADDR_ENTRY, viewState.viewAddress}});
      return 0;
    case WM_COMMAND:
      EndEntryDialog(hwnd, SHORT1FROMMP(mp1), AcceptAddress);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
