// Menus (WC_MENU).
#include <os2.h>

#include "os2/pmwin/classes.h"

namespace os2 {

MRESULT EXPENTRY MenuWndProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PaintMenu(HWND /*hwnd*/, CellCanvas& canvas) { canvas.Clear(0x20, kAttrMenu); }

}  // namespace os2
