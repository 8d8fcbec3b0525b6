// The status box and the message box.
#include "ui/status_box.h"

#include "res/quandrel.h"

HWND hwndStatusBox = INITIAL_STATUS_BOX;

// Opens, flashes or closes the status box.
void ShowStatus(HWND owner, PCSZ text, USHORT mode) {
  switch (mode) {
    case STATUS_OPEN:
    case STATUS_FLASH:
      hwndStatusBox = WinLoadDlg(HWND_DESKTOP, owner, BLINKBOXDLG, 0, IDD_BLINKBOX,
                                 const_cast<PSZ>(text));
      if (mode == STATUS_FLASH) {
        DosSleep(STATUS_FLASH_MS);
        WinDestroyWindow(hwndStatusBox);
      }
      break;
    case STATUS_CLOSE:
      WinDestroyWindow(hwndStatusBox);
      break;
    default:
      break;
  }
}

// Reports the one fatal condition.
USHORT ShowErrorBox(HWND owner, PCSZ text) {
  return WinMessageBox(HWND_DESKTOP, owner, text, "", 0, MB_OK | MB_ICONHAND | MB_APPLMODAL);
}

// The answer to WM_INITDLG is the result of setting the text: nonzero, so the dialog
// manager leaves the focus where it is.
MRESULT EXPENTRY BLINKBOXDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    return MRFROMSHORT(WinSetDlgItemText(hwnd, IDC_BLINK_TEXT, static_cast<PCSZ>(mp2)));
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
