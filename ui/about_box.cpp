// The About box.
#include "res/quandrel.h"
#include "ui/dialogs.h"

namespace {

// The adjacent literals join into one string without line breaks, so every piece but the last ends
// in a blank to keep words apart.
const CHAR kDescription[] =
    "Quandrel is a unique debugging tool that allows you to look ANYWHERE in physical "
    "memory, without the normal restrictions imposed by protected mode. When in the "
    "\"unfrozen\" state, the window is refreshed about six times per second, thus producing "
    "a \"live\" display. See the accompanying file QUANDREL.DOC for more information.";

}  // namespace

// Sets the description when the box opens; Ok and Escape close it.
MRESULT EXPENTRY ABOUTDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetDlgItemText(hwnd, IDC_ABOUT_TEXT, kDescription);
      // Zero tells the system that the focus was not moved here, so it sets the default one.
      return 0;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        WinDismissDlg(hwnd, 1);
        return 0;
      }
      // Escape arrives as this command id, with no button needed.
      if (SHORT1FROMMP(mp1) == DID_CANCEL) {
        WinDismissDlg(hwnd, 0);
        return 0;
      }
      // Other command ids go on to WinDefDlgProc, whereas the address and find dialogs answer them
      // with 0.
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
